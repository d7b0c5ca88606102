#include "io/value_arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "result_model/smart_ptr.h"

using namespace postdata;

namespace {

constexpr size_t kLarge = 100000; // tracked: above the size of arrays made plain

// Keeps arrays for the test (also in sanitizer builds, which keep none by default) and
// restores the default afterwards.
class ValueArrays : public ::testing::Test {
protected:
  void SetUp() override {
    io::dropKeptValueArrays();
    io::setValueArrayKeeping(size_t(64) << 20, 60000);
  }
  void TearDown() override {
    io::setValueArrayKeeping(io::kDefaultKeep, 10000);
    io::dropKeptValueArrays();
  }
};

} // namespace

TEST_F(ValueArrays, AReleasedArrayServesTheNextOfAboutItsSize) {
  bool reused = true;
  double* first = io::newValueArray(kLarge, &reused);
  EXPECT_FALSE(reused);
  first[kLarge - 1] = 1.0;
  io::releaseValueArray(first);
  EXPECT_GE(io::keptValueBytes(), kLarge * sizeof(double));

  // Far smaller or larger requests do not take it.
  for (size_t n : {kLarge / 2, kLarge + kLarge / 4}) {
    double* other = io::newValueArray(n, &reused);
    EXPECT_FALSE(reused) << n;
    EXPECT_NE(other, first);
    other[n - 1] = 2.0; // the whole request is usable
    io::releaseValueArray(other);
  }
  double* again = io::newValueArray(kLarge - 100, &reused);
  EXPECT_TRUE(reused);
  EXPECT_EQ(again, first);
  io::releaseValueArray(again);
}

TEST_F(ValueArrays, KeepingIsBoundedAndEnds) {
  const size_t bytes = kLarge * sizeof(double);
  io::setValueArrayKeeping(bytes + bytes / 2, 60000); // room for one
  double* a = io::newValueArray(kLarge);
  double* b = io::newValueArray(kLarge);
  io::releaseValueArray(a);
  io::releaseValueArray(b); // the older one goes
  EXPECT_LT(io::keptValueBytes(), 2 * bytes);
  bool reused = false;
  double* c = io::newValueArray(kLarge, &reused);
  EXPECT_TRUE(reused);
  EXPECT_EQ(c, b);
  io::releaseValueArray(c);

  io::setValueArrayKeeping(0, 60000); // keeps nothing, drops what it kept
  EXPECT_EQ(io::keptValueBytes(), 0u);
  io::releaseValueArray(io::newValueArray(kLarge));
  EXPECT_EQ(io::keptValueBytes(), 0u);

  io::setValueArrayKeeping(size_t(64) << 20, 1); // kept for a millisecond
  io::releaseValueArray(io::newValueArray(kLarge));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  double* late = io::newValueArray(kLarge, &reused);
  EXPECT_FALSE(reused);
  EXPECT_EQ(io::keptValueBytes(), 0u);
  io::releaseValueArray(late);
}

// Columns of a few thousand values come from fresh pages at every load too once the
// allocator hands the top of its heap back: they are kept from two pages on.
TEST_F(ValueArrays, ArraysFromTwoPagesOnAreKept) {
  struct Case {
    size_t values;
    size_t keptBytes;
  };
  for (const Case& c : {Case{1000, 0}, Case{1024, 8192}, Case{2000, 16384}, Case{10000, 81920}}) {
    io::dropKeptValueArrays();
    double* values = io::newValueArray(c.values);
    values[c.values - 1] = 1.0;
    io::releaseValueArray(values);
    EXPECT_EQ(io::keptValueBytes(), c.keptBytes) << c.values;
  }
}

// Readers' read blocks are kept arrays too; of equal ones the last released serves first:
// a load's short file's block (a page written) and its long file's (all written) are
// then each taken again by the same file's read.
TEST_F(ValueArrays, OfEqualKeptArraysTheLastReleasedServesFirst) {
  double* a = io::newValueArray(kLarge);
  double* b = io::newValueArray(kLarge);
  io::releaseValueArray(a);
  io::releaseValueArray(b);
  bool reused = false;
  double* first = io::newValueArray(kLarge, &reused);
  EXPECT_TRUE(reused);
  EXPECT_EQ(first, b);
  double* second = io::newValueArray(kLarge, &reused);
  EXPECT_TRUE(reused);
  EXPECT_EQ(second, a);

  char* block = io::newByteBlock(kLarge * sizeof(double) - 5);
  ASSERT_NE(block, nullptr);
  block[kLarge * sizeof(double) - 6] = 'x';
  io::releaseByteBlock(block);
  EXPECT_EQ(reinterpret_cast<char*>(io::newValueArray(kLarge)), block);
  io::releaseValueArray(reinterpret_cast<double*>(block));
  io::releaseByteBlock(nullptr);
  io::releaseValueArray(first);
  io::releaseValueArray(second);
}

// Curve arrays made with new[] by the caller and small ones share the deleter.
TEST_F(ValueArrays, TheCurveDeleterFreesEveryKindOfArray) {
  {
    DoubleArraySmartPtrType own(new double[kLarge]);
    DoubleArraySmartPtrType small(io::newValueArray(10));
    DoubleArraySmartPtrType kept(io::newValueArray(kLarge));
    DoubleArraySmartPtrType empty;
    DoubleArraySmartPtrType shared = kept;
    own[0] = small[0] = kept[0] = 1.0;
  }
  // Only the tracked array is kept; the caller's own was freed, not taken in.
  EXPECT_EQ(io::keptValueBytes(), (kLarge + 511) / 512 * 512 * sizeof(double));
}

TEST_F(ValueArrays, TellsWhetherAKeptArrayWouldServeARequest) {
  EXPECT_FALSE(io::keepsValueArrayFor(kLarge));
  double* values = io::newValueArray(kLarge);
  io::releaseValueArray(values);
  EXPECT_TRUE(io::keepsValueArrayFor(kLarge));
  EXPECT_FALSE(io::keepsValueArrayFor(kLarge / 2)); // far smaller than the kept one
  EXPECT_FALSE(io::keepsValueArrayFor(kLarge * 2));
  EXPECT_FALSE(io::keepsValueArrayFor(10)); // small arrays are never kept
  bool reused = false;
  io::releaseValueArray(io::newValueArray(kLarge, &reused));
  EXPECT_TRUE(reused);
  io::setValueArrayKeeping(0, 0);
  EXPECT_FALSE(io::keepsValueArrayFor(kLarge));
}

// One at a time; also with a file large enough to be written on several threads.
TEST(ValueArrayCopies, CopiesMadeOneAtATimeAreEachTheirOwnArray) {
  for (const size_t n : {size_t(100003), size_t(700001)}) {
    const unsigned threads = n > 100003 ? 4 : 1;
    std::vector<double> values(n);
    for (size_t i = 0; i < n; ++i)
      values[i] = 0.25 * double(i) + 3.0;
    const size_t before = io::mappedCopies();
    {
      io::ValueArrayCopier copier(values.data(), n, threads);
      io::ValueArrayPtr whole = copier.mapCopy(n);
      io::ValueArrayPtr prefix = copier.mapCopy(n / 2 + 1);
      ASSERT_TRUE(whole && prefix);
      EXPECT_TRUE(io::isMappedCopy(whole.get()) && io::isMappedCopy(prefix.get()));
      EXPECT_TRUE(std::equal(values.begin(), values.end(), whole.get()));
      EXPECT_TRUE(std::equal(values.begin(), values.begin() + n / 2 + 1, prefix.get()));
      whole[0] = -1.0;
      whole[n / 2] = -2.0;
      EXPECT_EQ(prefix[0], values[0]);
      EXPECT_EQ(prefix[n / 2], values[n / 2]);
      EXPECT_EQ(values[0], 3.0);
      // More values than the copier holds, or too few to map: the caller copies.
      EXPECT_FALSE(copier.mapCopy(n + 1));
      EXPECT_FALSE(copier.mapCopy(10));
    }
    EXPECT_EQ(io::mappedCopies(), before);
  }
}

TEST(ValueArrayCopies, EveryCopyIsItsOwnArrayOfTheValues) {
  // Large enough to be mapped, with a tail that does not fill its last page; and small.
  for (size_t n : {size_t(100003), size_t(10)}) {
    std::vector<double> values(n);
    for (size_t i = 0; i < n; ++i)
      values[i] = 0.5 * double(i) - 7.0;
    const size_t before = io::mappedCopies();
    {
      std::vector<io::ValueArrayPtr> copies = io::newValueArrayCopies(values.data(), n, 3);
      ASSERT_EQ(copies.size(), 3u);
      EXPECT_EQ(io::isMappedCopy(copies[0].get()), n > 10) << n;
      for (const io::ValueArrayPtr& copy : copies)
        EXPECT_TRUE(std::equal(values.begin(), values.end(), copy.get())) << n;
      // A write goes to one copy only, and not to the values copied.
      copies[1][0] = 42.0;
      copies[1][n - 1] = 43.0;
      EXPECT_EQ(copies[0][0], values[0]);
      EXPECT_EQ(copies[2][n - 1], values[n - 1]);
      EXPECT_EQ(copies[1][n - 1], 43.0);
      // Through the curves' own pointer type, released in any order.
      DoubleArraySmartPtrType shared(copies[2].release());
      copies.erase(copies.begin());
      EXPECT_EQ(shared[n / 2], values[n / 2]);
    }
    EXPECT_EQ(io::mappedCopies(), before) << n; // every mapping is gone again
  }
  EXPECT_EQ(io::mapValueArrayCopies(nullptr, 100000, 1).size(), 0u); // one copy: not mapped
}
