#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixtures/temp_dir.h"
#include "io/text_scanner.h"
#include "io/value_arrays.h"

using postdata::io::TextScanner;

namespace {

TEST(TextScanner, MixedReadsOnMemory) {
  const std::string text = "  12 -3.5e2 word\nsecond line\n+7 x";
  TextScanner s;
  s.openMemory(text.data(), text.size());
  int i = 0;
  double d = 0;
  std::string w;
  ASSERT_TRUE(s.readInt(i));
  EXPECT_EQ(i, 12);
  ASSERT_TRUE(s.readDouble(d));
  EXPECT_EQ(d, -350.0);
  ASSERT_TRUE(s.readWord(w));
  EXPECT_EQ(w, "word");
  // The word read stops before the newline, so without this call readLine would return only the
  // rest of the first line.
  s.skipLine();
  ASSERT_TRUE(s.readLine(w));
  EXPECT_EQ(w, "second line\n");
  ASSERT_TRUE(s.readInt(i));
  EXPECT_EQ(i, 7);
  EXPECT_FALSE(s.readInt(i)); // 'x' stays unread
  EXPECT_EQ(s.peek(), 'x');
  EXPECT_FALSE(s.eof());
  EXPECT_EQ(s.get(), 'x');
  EXPECT_FALSE(s.eof());
  EXPECT_EQ(s.get(), -1);
  EXPECT_TRUE(s.eof());
  s.rewind();
  EXPECT_FALSE(s.eof());
  EXPECT_EQ(s.tell(), 0u);
  ASSERT_TRUE(s.seek(text.find("second")));
  ASSERT_TRUE(s.readWord(w));
  EXPECT_EQ(w, "second");
}

TEST(TextScanner, ReadsFileAcrossBlocksAndSeeks) {
  // More than one block, with numbers and a long line crossing block edges.
  std::string text;
  // These numbers take 2,888,890 bytes, and the single word after them another 3 MiB.
  for (int k = 0; k < 300000; ++k)
    text += std::to_string(k) + ".25 ";
  text += "\n" + std::string(3u << 20, 'a') + "\nend\n";
  const fixtures::TempDir dir;
  const std::string path = dir.file("scanner_blocks.txt");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);

  TextScanner s;
  ASSERT_TRUE(s.open(path));
  EXPECT_EQ(s.size(), text.size());
  std::vector<double> v(300000);
  ASSERT_EQ(s.readDoubles(v.data(), v.size()), v.size());
  // Quarters are exact in binary, so the values can be compared with ==.
  for (int k = 0; k < 300000; ++k)
    ASSERT_EQ(v[k], k + 0.25) << k;
  std::string w;
  // With 0 as the limit the whole 3 MiB word arrives uncut.
  ASSERT_TRUE(s.readWord(w, 0));
  EXPECT_EQ(w.size(), 3u << 20);
  ASSERT_TRUE(s.readWord(w));
  EXPECT_EQ(w, "end");
  ASSERT_TRUE(s.seek(7));
  EXPECT_EQ(s.tell(), 7u);
  // The limit counts a terminator as fgets does, so 5 yields four characters: "25 2", starting
  // inside "1.25".
  ASSERT_TRUE(s.readLine(w, 5));
  EXPECT_EQ(w, text.substr(7, 4));
  s.rewind();
  int i = -1;
  ASSERT_TRUE(s.readInt(i));
  EXPECT_EQ(i, 0);
  std::remove(path.c_str());
}

TEST(TextScanner, SeekFindsDataAppendedAfterEnd) {
  // A result file may still be growing while it is read; fseek looks again.
  const fixtures::TempDir dir;
  const std::string path = dir.file("scanner_growing.txt");
  FILE* w = std::fopen(path.c_str(), "wb");
  ASSERT_NE(w, nullptr);
  std::fputs("1 2", w);
  // The writer stays open, so its buffer must reach the file before the scanner opens it.
  std::fflush(w);
  TextScanner s;
  ASSERT_TRUE(s.open(path));
  int a = 0, b = 0, c = 0;
  ASSERT_TRUE(s.readInt(a));
  ASSERT_TRUE(s.readInt(b));
  EXPECT_FALSE(s.readInt(c));
  EXPECT_TRUE(s.eof());
  std::fputs(" 3", w);
  std::fclose(w);
  // Seeking to the current position moves nothing but clears the end flag, so the appended " 3" is
  // found.
  ASSERT_TRUE(s.seek(s.tell()));
  EXPECT_FALSE(s.eof());
  ASSERT_TRUE(s.readInt(c));
  EXPECT_EQ(c, 3);
  std::remove(path.c_str());
}

// A scanner's read block serves the next scanner (the allocator would map a freed
// megabyte afresh, or hand it back, at every load); what it held never shows.
TEST(TextScanner, AReleasedReadBlockServesTheNextScanner) {
  postdata::io::dropKeptValueArrays();
  postdata::io::setValueArrayKeeping(size_t(64) << 20, 60000);
  const size_t block = size_t(1) << 20;
  const fixtures::TempDir dir;
  const std::string longer = dir.write("longer.txt", std::string(5000, '7') + " 1 8 9\n");
  const std::string shorter = dir.write("shorter.txt", "2");
  std::string word;
  int i = 0;
  {
    TextScanner s;
    ASSERT_TRUE(s.open(longer));
    ASSERT_TRUE(s.readWord(word, 0));
    EXPECT_EQ(word.size(), 5000u);
  }
  const size_t kept = postdata::io::keptValueBytes();
  EXPECT_GE(kept, block);
  {
    TextScanner s;
    ASSERT_TRUE(s.open(shorter));
    EXPECT_EQ(postdata::io::keptValueBytes(), kept - block);
    ASSERT_TRUE(s.readInt(i));
    EXPECT_EQ(i, 2);
    EXPECT_FALSE(s.readInt(i));
    EXPECT_TRUE(s.eof());
  }
  EXPECT_EQ(postdata::io::keptValueBytes(), kept);
  // A window grown past a block (for one long token) is released the same way.
  const std::string text = std::string(3u << 20, 'b') + " 5";
  const std::string token = dir.write("token.txt", text);
  {
    TextScanner s;
    ASSERT_TRUE(s.open(token));
    while (s.extend()) {
    }
    const char* first = nullptr;
    const char* last = nullptr;
    s.window(first, last);
    EXPECT_EQ(std::string(first, last), text);
  }
  EXPECT_GE(postdata::io::keptValueBytes(), kept + 6 * block); // 1 + 2 + 4 MB
  postdata::io::setValueArrayKeeping(postdata::io::kDefaultKeep, 10000);
  postdata::io::dropKeptValueArrays();
}

TEST(TextScanner, OpenFailures) {
  TextScanner s;
  EXPECT_FALSE(s.open("/nonexistent/dir/file.txt"));
  EXPECT_FALSE(s.open(::testing::TempDir()));
  EXPECT_FALSE(s.isOpen());
  int i;
  EXPECT_FALSE(s.readInt(i));
  EXPECT_EQ(s.get(), -1);
  // An empty buffer counts as open, unlike the failed opens above.
  s.openMemory(nullptr, 0);
  EXPECT_TRUE(s.isOpen());
  EXPECT_TRUE(s.atEnd());
  EXPECT_FALSE(s.eof());
  std::string line;
  EXPECT_FALSE(s.readLine(line));
  EXPECT_TRUE(s.eof());
}

} // namespace
