#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "curve_readers/diadem/diadem_exceptions.h"
#include "curve_readers/diadem/diadem_file.h"
#include "curve_readers/diadem/diadem_wrapper.h"
#include "unit/curve_readers/diadem/diadem_test_support.h"

using diadem_test::bitsOf;
using diadem_test::bytesOf;
using postdatareader::diadem::DiademException;
using postdatareader::diadem::DiademFile;

namespace {

// Opening and reading both sit inside the try, so the text of either failure comes back. Because a
// new DiademFile is built per call, a failing channel leaves the object a test still holds
// untouched. The fixed text for success makes a missing exception show up as a readable mismatch.
std::string messageOf(const std::string& path, unsigned channel) {
  try {
    DiademFile file(path);
    file.channelValues(channel);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

// Binary mode keeps line-end bytes from being translated. A file that cannot be opened gives an
// empty string, which the caller's length assertion then catches.
std::string bytesOfFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(DiademFile, TruncatedFilesAndCountsTheFileCannotBack) {
  th_test::TempDir dir;
  // Seven REAL64 values and three stray bytes for ten announced values: NaN after seven.
  std::string data;
  for (int i = 0; i < 7; ++i)
    data += bytesOf(bitsOf(double(i)), 8, false);
  dir.write("d.bin", data + "xyz");
  dir.write("t.txt", "1\n2\n3");
  const std::string path = dir.write(
      "h.dat",
      diadem_test::header(
          "",
          {diadem_test::explicitChannel("short",
                                        "211,d.bin\n213,CHANNEL\n214,REAL64\n220,10\n221,1"),
           diadem_test::explicitChannel(
               "huge", "211,d.bin\n213,CHANNEL\n214,REAL64\n220,4294967295\n221,1"),
           diadem_test::explicitChannel("text", "211,t.txt\n213,CHANNEL\n214,ASCII\n220,5\n221,1"),
           diadem_test::explicitChannel("hugetext",
                                        "211,t.txt\n213,CHANNEL\n214,ASCII\n220,100000\n221,1"),
           diadem_test::explicitChannel(
               "block",
               "211,d.bin\n213,BLOCK\n222,4294967295\n214,REAL64\n220,4097\n221,4294967295"),
           diadem_test::explicitChannel("minus",
                                        "211,d.bin\n213,CHANNEL\n214,REAL64\n220,-1\n221,1")}));
  DiademFile file(path);
  const std::vector<double>& v = file.channelValues(0);
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[6], 6.0);
  EXPECT_TRUE(std::isnan(v[7]) && std::isnan(v[9]));
  const std::vector<double>& t = file.channelValues(2);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[2], 3.0);
  EXPECT_TRUE(std::isnan(t[3]) && std::isnan(t[4]));
  EXPECT_EQ(messageOf(path, 1),
            "Field 220 of channel 'huge' announces 4294967295 values, but its data file '" +
                (std::filesystem::path(path).parent_path() / "d.bin").string() +
                "' can hold at most 7 of them.");
  EXPECT_NE(messageOf(path, 3).find("channel 'hugetext' announces 100000 values"),
            std::string::npos);
  // Offsets and block sizes at their limits neither overflow nor read beyond the file.
  EXPECT_NE(messageOf(path, 4).find("channel 'block' announces 4097 values"), std::string::npos);
  // The count as the file writes it, not the number it reads as.
  EXPECT_NE(messageOf(path, 5).find("channel 'minus' announces -1 values, but"), std::string::npos)
      << messageOf(path, 5);
}

// Both channels have complete fields, so what fails is the data file itself. The two causes must
// stay distinguishable by the ending of the message, since a folder does exist and on POSIX
// systems can even be opened like a file.
TEST(DiademFile, DataFileThatIsMissingOrAFolder) {
  th_test::TempDir dir;
  const std::string path = dir.write(
      "h.dat",
      diadem_test::header(
          "", {diadem_test::explicitChannel("a", "211,sub\n213,CHANNEL\n214,INT16\n220,1\n221,1"),
               diadem_test::explicitChannel(
                   "b", "211,gone.bin\n213,CHANNEL\n214,INT16\n220,1\n221,1")}));
  // The folder is made after the header because its location is taken from the path that dir.write
  // returns.
  std::filesystem::create_directory(std::filesystem::path(path).parent_path() / "sub");
  const std::string folder = (std::filesystem::path(path).parent_path() / "sub").string();
  const std::string missing = (std::filesystem::path(path).parent_path() / "gone.bin").string();
  EXPECT_EQ(messageOf(path, 0), "Cannot open the file: '" + folder +
                                    "' defined in field 211 in the CHANNELHEADER (is a directory)");
  EXPECT_EQ(messageOf(path, 1), "Cannot open the file: '" + missing +
                                    "' defined in field 211 in the CHANNELHEADER (no such file)");
  // A header path that is a folder.
  EXPECT_EQ(messageOf(folder, 0), "Failed to open file: " + folder);
}

// Channel 0 is the implicit time channel, so a, b and c have the indices 1, 2 and 3. Reading a
// must fetch b along with it, which the test proves by deleting the data file in between.
TEST(DiademFile, ChannelsSharingADataFileAndTheCache) {
  th_test::TempDir dir;
  // INT16 rows of two channels; a third channel over the same file has a bad field and
  // must not stop the others.
  std::string rows;
  // Row k is four bytes, k followed by 1000 + k, both least significant byte first. Field 221 then
  // picks the column: 1 for a, 2 for b.
  for (int k = 0; k < 50; ++k)
    rows += bytesOf(uint16_t(k), 2, false) + bytesOf(uint16_t(1000 + k), 2, false);
  const std::string data = dir.write("rows.i16", rows);
  const std::string path = dir.write(
      "h.dat",
      diadem_test::header(
          "",
          {diadem_test::timeChannel(50),
           diadem_test::explicitChannel("a", "211,rows.i16\n213,BLOCK\n214,INT16\n220,50\n221,1"),
           diadem_test::explicitChannel("b",
                                        "211,rows.i16\n213,BLOCK\n214,INT16\n220,50\n221,2\n241,2"),
           diadem_test::explicitChannel("c", "211,rows.i16\n214,INT16\n220,50\n221,2")}));
  // One object serves the whole test on purpose, as the values already read are kept inside it; a
  // second DiademFile would have to open the deleted file.
  DiademFile file(path);
  const std::vector<double>& a = file.channelValues(1);
  ASSERT_EQ(a.size(), 50u);
  EXPECT_EQ(a[49], 49);
  // The file is gone: the second channel was read with the first, and asking again reads
  // nothing.
  std::filesystem::remove(data);
  const std::vector<double>& b = file.channelValues(2);
  ASSERT_EQ(b.size(), 50u);
  // Row 3 stores 1003 for b, and the factor 2 from field 241 makes it 2006. The factor must
  // therefore be applied to values fetched together with another channel too.
  EXPECT_EQ(b[3], 2006);
  // Comparing addresses, not contents, shows that the stored vector itself is returned and that
  // the reference a stayed valid while b was asked for.
  EXPECT_EQ(&file.channelValues(1), &a);
  // Channel c has no field 213 and fails only when it is asked for itself.
  EXPECT_THROW(file.channelValues(3), DiademException);
}

// Every curve owns its time values, short ones and ones long enough for mapped copies: a
// write into one curve's time values moves no other's.
TEST(DiademFile, CurvesOwnTheirTimeValues) {
  for (int samples : {4, 20000}) {
    th_test::TempDir dir;
    std::string text;
    for (int k = 0; k < samples; ++k)
      text += std::to_string(10 + k) + "\n";
    dir.write("a.txt", text);
    const std::string count = std::to_string(samples);
    const std::string path = dir.write(
        "set.dat", diadem_test::header(
                       "", {diadem_test::timeChannel(samples),
                            diadem_test::explicitChannel(
                                "A", "211,a.txt\n213,CHANNEL\n214,ASCII\n220," + count + "\n221,1"),
                            diadem_test::explicitChannel(
                                "B", "211,a.txt\n213,CHANNEL\n214,ASCII\n220," + count + "\n221,1"),
                            diadem_test::explicitChannel(
                                "C", "211,a.txt\n213,CHANNEL\n214,ASCII\n220,2\n221,1")}));
    postdatareader::CFLThLoader loader;
    auto plot = th_test::load(loader, path);
    ASSERT_NE(plot, nullptr) << loader.errorMessage();
    postdata::CDPlotGroup* group = plot->fnGetPlotGroup(0);
    ASSERT_EQ(group->fnPlotSignalSize(), 3u);
    postdata::CDPlotCurve* a = group->fnGetPlotSignal(0)->fnGetPlotCurve(0);
    postdata::CDPlotCurve* b = group->fnGetPlotSignal(1)->fnGetPlotCurve(0);
    postdata::CDPlotCurve* c = group->fnGetPlotSignal(2)->fnGetPlotCurve(0);
    ASSERT_EQ(b->fnGetSize(), unsigned(samples));
    EXPECT_NE(a->fnGetXData(), b->fnGetXData());
    EXPECT_EQ(b->fnGetXData()[3], 3.0);
    EXPECT_EQ(b->fnGetXData()[samples - 1], samples - 1.0);
    EXPECT_EQ(b->fnGetYData()[3], 13.0);
    a->fnGetXData()[0] = -1.0;
    b->fnGetXData()[samples - 1] = -2.0;
    EXPECT_EQ(b->fnGetXData()[0], 0.0);
    EXPECT_EQ(a->fnGetXData()[samples - 1], samples - 1.0);
    ASSERT_EQ(c->fnGetSize(), 2u);
    EXPECT_NE(c->fnGetXData(), a->fnGetXData());
    EXPECT_EQ(c->fnGetXData()[1], 1.0);
  }
}

// The time channel stands second in this header, which shows that its position does not matter.
// One loader then goes through a good load and two failing ones, so the later checks also cover
// what is left over from the load before.
TEST(DiademFile, LoadsThroughTheTimeHistoryLoader) {
  th_test::TempDir dir;
  std::string real32;
  // The f suffix keeps the product a float and so selects the bitsOf overload with the 32-bit
  // pattern. A double would select the 64-bit pattern, whose low four bytes are not the REAL32
  // value.
  for (int k = 0; k < 4; ++k)
    real32 += bytesOf(bitsOf(float(k) * 0.5f), 4, false);
  dir.write("r.r32", real32);
  dir.write("a.txt", "10\n11\n12\n13\n");
  const std::string path = dir.write(
      "set.dat",
      diadem_test::header("112,High -> Low",
                          {diadem_test::explicitChannel(
                               "Force", "202,N\n211,r.r32\n213,CHANNEL\n214,REAL32\n220,4\n221,1"),
                           diadem_test::timeChannel(4),
                           diadem_test::explicitChannel(
                               "Text", "211,a.txt\n213,CHANNEL\n214,ASCII\n220,3\n221,1")}));
  postdatareader::CFLThLoader loader;
  auto plot = th_test::load(loader, path);
  ASSERT_NE(plot, nullptr) << loader.errorMessage();
  ASSERT_EQ(plot->fnPlotGroupSize(), 1u);
  postdata::CDPlotGroup* group = plot->fnGetPlotGroup(0);
  EXPECT_STREQ(group->fnGetGroupID(), "DAT File");
  ASSERT_EQ(group->fnPlotSignalSize(), 2u);
  postdata::CDPlotCurve* force = group->fnGetPlotSignal(0)->fnGetPlotCurve(0);
  EXPECT_STREQ(group->fnGetPlotSignal(0)->fnGetPlotSignalID(), "Force");
  // The header name becomes the ID of the signal, while the curve's channel name is just a dash.
  EXPECT_STREQ(force->fnGetChannelName(), "-");
  EXPECT_STREQ(force->fnGetUnits(), "N");
  ASSERT_EQ(force->fnGetSize(), 4u);
  // The last stored value is 3 * 0.5 = 1.5.
  EXPECT_EQ(force->fnGetYData()[3], 1.5);
  EXPECT_EQ(force->fnGetXData()[3], 3.0);
  postdata::CDPlotCurve* text = group->fnGetPlotSignal(1)->fnGetPlotCurve(0);
  ASSERT_EQ(text->fnGetSize(), 3u); // the shorter of time and values
  EXPECT_EQ(text->fnGetYData()[2], 12.0);
  // Every curve has arrays of its own.
  EXPECT_NE(force->fnGetXData(), text->fnGetXData());
  EXPECT_EQ(plot->timeUnit(), vexil::CTime::Milliseconds);

  // A failing channel ends the load with the reader's name and message, no fallback.
  const std::string bad = dir.write(
      "bad.dat", diadem_test::header(
                     "", {diadem_test::timeChannel(4),
                          diadem_test::explicitChannel(
                              "Gone", "211,gone.bin\n213,CHANNEL\n214,REAL32\n220,4\n221,1")}));
  EXPECT_EQ(th_test::load(loader, bad), nullptr);
  EXPECT_EQ(loader.readerName(), "DIAdem curve reader");
  // rfind with position 0 is a prefix test: it looks for a match only at the start, so the path
  // and the ending stay open.
  EXPECT_EQ(loader.errorMessage().rfind("Cannot open the file: '", 0), 0u) << loader.errorMessage();
  // The plot of the earlier successful load must not remain available after a failure.
  EXPECT_EQ(loader.fnGetDataFile(), nullptr);

  // UTF-16 text that is no DIAdem header keeps the multi-byte answer.
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character is followed by a zero byte, which is its little-endian UTF-16 form. The
  // two-element braces are needed because a plain string literal would end at that zero.
  for (char c : std::string("0 1 2\n1 2 3\n"))
    utf16 += std::string{c, '\0'};
  EXPECT_EQ(th_test::load(loader, dir.write("wide.dat", utf16)), nullptr);
  EXPECT_EQ(loader.readerName(), "DIAdem curve reader");
  EXPECT_EQ(loader.errorMessage(), "Cannot read a multi-byte character or unicode file.");
}

// The UTF-16 sample of the acquisition software with its binary data files.
TEST(DiademFile, RealUtf16SampleSet) {
  const std::filesystem::path folder = std::filesystem::path(POSTDATA_SAMPLES_DIR) / "diadem";
  const std::filesystem::path header = folder / "testfile.DAT";
  // Without the sample folder the test is reported as skipped, so a checkout lacking the samples
  // does not fail.
  if (!std::filesystem::exists(header))
    GTEST_SKIP() << "no sample folder " << folder;
  DiademFile file(header.string());
  ASSERT_EQ(file.channelCount(), 8u);
  // The rows follow the channel order of the header, two channels per data file. Row 1 is also
  // addressed by its index further down, so reordering the table breaks the decoding.
  const struct {
    const char* name;
    const char* data;
    unsigned bytes;
  } files[] = {{"IncrementReal64", "REAL64.R64", 8},
               {"IncrementReal32", "REAL32.R32", 4},
               {"IncrementInt32", "INT32.I32", 4},
               {"IncrementInt16", "INT16.I16", 2}};
  for (unsigned f = 0; f < 4; ++f) {
    // The same bytes read here, little endian as the header's 112 says.
    const std::string raw = bytesOfFile(folder / files[f].data);
    for (unsigned half = 0; half < 2; ++half) {
      // Channels are numbered pair by pair: f = 3 and half = 1 give 7, the last of the eight.
      const unsigned channel = 2 * f + half;
      EXPECT_EQ(file.channelName(channel),
                std::string(files[f].name) + "_" + std::to_string(half + 1));
      const std::vector<double>& v = file.channelValues(channel);
      ASSERT_EQ(v.size(), 100u);
      for (unsigned k = 0; k < 100; ++k) {
        // The second channel of a pair starts 100 values into the file. For half = 1, k = 5 and
        // 8-byte values the position is (100 + 5) * 8 = 840.
        const size_t at = (half * 100 + k) * files[f].bytes;
        // This has to stop the test before the copy below, which would otherwise read past the end
        // of raw.
        ASSERT_LE(at + files[f].bytes, raw.size());
        double expected;
        if (files[f].bytes == 8) {
          // memcpy avoids a misaligned access into the character buffer. It takes the bytes in the
          // host's order, so the comparison presumes a little-endian machine.
          std::memcpy(&expected, raw.data() + at, 8);
        } else if (f == 1) {
          // REAL32 and INT32 are both four bytes wide, so the size alone cannot separate them and
          // the row index decides.
          float x;
          std::memcpy(&x, raw.data() + at, 4);
          expected = x;
        } else if (files[f].bytes == 4) {
          int32_t x;
          std::memcpy(&x, raw.data() + at, 4);
          expected = x;
        } else {
          int16_t x;
          std::memcpy(&x, raw.data() + at, 2);
          expected = x;
        }
        EXPECT_EQ(v[k], expected) << channel << " " << k;
        EXPECT_EQ(v[k], double(k)); // the files count 0 to 99 twice
      }
    }
  }
  EXPECT_EQ(file.channelUnit(0), "[]");
  EXPECT_EQ(file.globalHeader().byteOrderReversed, false);
  EXPECT_EQ(file.globalHeader().noValue, 9.9e300);

  // Through the loader: no channel is a time channel.
  postdatareader::CFLThLoader loader;
  // The set reads well channel by channel, yet the loader returns no plot: none of the names
  // "Increment..." passes the time channel search, and curves need X values.
  EXPECT_EQ(th_test::load(loader, header.string()), nullptr);
  EXPECT_EQ(loader.readerName(), "DIAdem curve reader");
  EXPECT_EQ(loader.errorMessage(), "No time channel found. At least one channel header should "
                                   "have field 200 with the value 'Time'");
}
