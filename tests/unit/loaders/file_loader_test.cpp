/*
 * Checks the state a loader base class keeps for its derived loaders: error number, reader name,
 * message, placement and frame flag. A minimal subclass stands in for a real loader, and the
 * exception type and error numbers are checked alongside.
 */
#include <gtest/gtest.h>

#include "loaders/file_loader.h"

using namespace postdatareader;

namespace {
class NullLoader : public CFLFileLoader {
public:
  postdata::CDGenericData* fnLoadModel(const char*) override { return nullptr; }
  int fnLoadNextFrame() override { return -1; }
  // Lets a test reach the other answer of fnValidFrame, which is -1 rather than 0, so callers must
  // not use it as a plain condition.
  void invalidateFrame() { m_bValidFrame = false; }
};
} // namespace

TEST(FileLoader, FreshLoaderState) {
  NullLoader l;
  EXPECT_EQ(l.fnGetErrorNum(), 0);
  EXPECT_EQ(l.fnValidFrame(), 1);
  EXPECT_EQ(l.fnGetDataFile(), nullptr);
  EXPECT_TRUE(l.readerName().empty());
  EXPECT_TRUE(l.errorMessage().empty());
  postdata::CADPOSITIONS p = l.fnGetPos();
  EXPECT_EQ(p.dTransX, 0.0);
  EXPECT_EQ(p.dRotZ, 0.0);
  EXPECT_EQ(p.dScale, 0.001);
}

TEST(FileLoader, ClearErrorMessageKeepsNameAndNumber) {
  NullLoader l;
  l.fnSetErrorNum(FL_ERR_WRONG_FORMAT);
  l.setReaderName("CSV reader");
  l.setErrorMessage("bad line");
  // Only the text goes; the reader name and number outlive it.
  l.clearErrorMessage();
  EXPECT_TRUE(l.errorMessage().empty());
  EXPECT_EQ(l.readerName(), "CSV reader");
  EXPECT_EQ(l.fnGetErrorNum(), 1107);
  l.invalidateFrame();
  EXPECT_EQ(l.fnValidFrame(), -1);
}

TEST(FileLoader, SetPosCopiesAllSevenValues) {
  NullLoader l;
  // Seven different values, so that two swapped fields would show.
  postdata::CADPOSITIONS p{1, 2, 3, 4, 5, 6, 7};
  l.fnSetPos(p);
  postdata::CADPOSITIONS q = l.fnGetPos();
  EXPECT_EQ(q.dTransX, 1);
  EXPECT_EQ(q.dTransY, 2);
  EXPECT_EQ(q.dTransZ, 3);
  EXPECT_EQ(q.dRotX, 4);
  EXPECT_EQ(q.dRotY, 5);
  EXPECT_EQ(q.dRotZ, 6);
  EXPECT_EQ(q.dScale, 7);
}

TEST(FileLoader, FileLoaderErrorCarriesMessage) {
  FileLoaderError e("Cannot open file: x.csv");
  FileLoaderError copy = e;
  EXPECT_STREQ(copy.what(), "Cannot open file: x.csv");
  // Other loader tests compare with these bare numbers, so the constants must keep their values.
  EXPECT_EQ(FL_ERR_CANNOT_LOAD, 1105);
  EXPECT_EQ(FL_ERR_CNTANI_WITHOUT_KN3, 1108);
  EXPECT_EQ(FL_ERR_FAI_WITHOUT_KN3, 1109);
  EXPECT_EQ(FL_ERR_CAD_CONVERSION, 1113);
}
