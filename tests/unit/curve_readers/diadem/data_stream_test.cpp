#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "curve_readers/diadem/data_stream.h"
#include "curve_readers/diadem/diadem_exceptions.h"
#include "curve_readers/diadem/diadem_file.h"
#include "unit/curve_readers/diadem/diadem_test_support.h"

using diadem_test::bitsOf;
using diadem_test::bytesOf;
using postdatareader::diadem::DiademException;
using postdatareader::diadem::DiademFile;

namespace {

// One explicit channel over the data file "d.bin" with the given fields; its values.
std::vector<double> channelOver(th_test::TempDir& dir, const std::string& data,
                                const std::string& fields, const std::string& global = "") {
  dir.write("d.bin", data);
  const std::string path = dir.write(
      "h.dat",
      diadem_test::header(global, {diadem_test::explicitChannel("c", "211,d.bin\n" + fields)}));
  return diadem_test::valuesOf(path, 0);
}

std::string sameOrNaN(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size())
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
      return "value " + std::to_string(i) + ": " + std::to_string(a[i]) + " and " +
             std::to_string(b[i]);
  return "";
}

} // namespace

TEST(DiademStream, EveryDataTypeInBothByteOrders) {
  const struct {
    const char* type;
    unsigned bytes;
    std::vector<uint64_t> raw;
    std::vector<double> expected;
    const char* mask; // field 215, or null
  } cases[] = {
      {"REAL64", 8, {bitsOf(1.5), bitsOf(-2.25e300), bitsOf(0.0)}, {1.5, -2.25e300, 0.0}, nullptr},
      {"REAL64", 8, {bitsOf(1.5)}, {1.5}, "255"}, // never masked
      // 48-bit reals, b0 in the lowest byte: 81 00.. = 1, 82 .. 40 = 3, 81 .. 80 = -1,
      // a zero exponent is zero whatever follows.
      {"REAL48",
       6,
       {0x81, 0x82 | (uint64_t(0x40) << 40), 0x81 | (uint64_t(0x80) << 40),
        uint64_t(0xFFFFFFFFFF) << 8, 0x80 | (uint64_t(0x7F) << 40) | (uint64_t(0xFF) << 8)},
       {1.0, 3.0, -1.0, 0.0, 0.5 * (1 + (double(0x7F) * 4294967296.0 + 255) / 549755813888.0)},
       nullptr},
      {"REAL32", 4, {bitsOf(0.5f), bitsOf(-3.25f)}, {0.5, -3.25}, "1"},
      {"INT32", 4, {0xFFFFFFFE, 0x7FFFFFFF, 0x80000000}, {-2, 2147483647, -2147483648.0}, nullptr},
      {"INT32", 4, {0xFFFFFF80}, {128}, "255"},
      {"INT16", 2, {0xFFFC, 0x7FFF, 0x8000}, {-4, 32767, -32768}, nullptr},
      {"INT16", 2, {0xFFFF}, {4095}, "4095"},
      {"WORD32", 4, {0xFFFFFFFF, 7}, {4294967295.0, 7}, nullptr},
      {"WORD16", 2, {0xFFFF, 0x0102}, {65535, 258}, nullptr},
      {"WORD8", 1, {0xAB, 0}, {171, 0}, nullptr},
      {"WORD8", 1, {0xAB}, {11}, "15"},
      {"TWOC16", 2, {0x0000, 0xFFFF, 0x8000}, {32768, 32767, 0}, nullptr},
      {"TWOC16", 2, {0x1234}, {0x34}, "255"},
      {"TWOC12", 2, {0x0FFF, 0x0800, 0x0000}, {2047, 0, 2048}, nullptr},
  };
  th_test::TempDir dir;
  for (const auto& c : cases) {
    // Least significant byte first with field 112 absent or "High -> Low", most
    // significant first with "Low -> High".
    for (const char* order : {"", "112,High -> Low", "112,Low -> High"}) {
      const bool msbFirst = std::string(order) == "112,Low -> High";
      std::string data;
      for (uint64_t raw : c.raw)
        data += bytesOf(raw, c.bytes, msbFirst);
      std::string fields = std::string("213,CHANNEL\n214,") + c.type + "\n220," +
                           std::to_string(c.raw.size()) + "\n221,1";
      if (c.mask)
        fields += std::string("\n215,") + c.mask;
      EXPECT_EQ(channelOver(dir, data, fields, order), c.expected) << c.type << " " << order;
    }
  }
}

TEST(DiademStream, BlockLayoutOffsetsAndScaling) {
  th_test::TempDir dir;
  // Three REAL64 channels as a block of 100 rows: value p of the file is p + 1.
  std::string block;
  for (int p = 0; p < 300; ++p)
    block += bytesOf(bitsOf(double(p + 1)), 8, false);
  for (const char* blockSize : {"", "\n222,3"}) {
    const std::vector<double> v =
        channelOver(dir, block, std::string("213,BLOCK\n214,REAL64\n220,100\n221,2") + blockSize);
    ASSERT_EQ(v.size(), 100u);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(v[99], 299);
  }
  // No values: no block size is derived (nothing divides by the count).
  EXPECT_TRUE(channelOver(dir, block, "213,BLOCK\n214,REAL64\n220,0\n221,1").empty());
  // Field 221 counts from 1; 0 behaves as 1; a block size of 0 as 1.
  EXPECT_EQ(channelOver(dir, block, "213,CHANNEL\n214,REAL64\n220,2\n221,0"),
            (std::vector<double>{1, 2}));
  EXPECT_EQ(channelOver(dir, block, "213,BLOCK\n222,0\n214,REAL64\n220,2\n221,101"),
            (std::vector<double>{101, 102}));
  EXPECT_EQ(channelOver(dir, block, "213,BLOCK\n222,100\n214,REAL64\n220,3\n221,5"),
            (std::vector<double>{5, 105, 205}));
  // Factor and offset: -4 × 0.5 + 10.
  EXPECT_EQ(channelOver(dir, bytesOf(0xFFFC, 2, false),
                        "213,CHANNEL\n214,INT16\n220,1\n221,1\n241,0.5\n240,10"),
            (std::vector<double>{8.0}));
}

TEST(DiademStream, AsciiDialects) {
  th_test::TempDir dir;
  const std::string commas = "1,5;2,5\n1,5;2,5\n";
  for (const char* fields : {"230,;\n231,,", "230,59\n231,44"})
    EXPECT_EQ(
        channelOver(dir, commas, std::string("213,CHANNEL\n214,ASCII\n220,4\n221,1\n") + fields),
        (std::vector<double>{1.5, 2.5, 1.5, 2.5}));
  // Four columns, block size from the first line, second column.
  const std::string table = "1\t2\t3\t4\n5\t6\t7\t8\r\n9\t10\t11\t12\n";
  EXPECT_EQ(channelOver(dir, table, "213,BLOCK\n214,ASCII\n220,3\n221,2\n230,9"),
            (std::vector<double>{2, 6, 10}));
  // Without a separator a line is one token and only its first number counts.
  EXPECT_EQ(channelOver(dir, table, "213,BLOCK\n214,ASCII\n220,3\n221,1"),
            (std::vector<double>{1, 5, 9}));
  // Exponent character, text after a number, white space around tokens, empty tokens.
  EXPECT_EQ(channelOver(dir, " 1,5D2 ;; -2D-1x ; +.5 ;7.\n",
                        "213,CHANNEL\n214,ASCII\n220,4\n221,1\n230,;\n231,,\n232,D"),
            (std::vector<double>{150, -0.2, 0.5, 7}));
  // Separator "CRLF": one value per line; a line without a value is a read without one.
  const std::vector<double> lines =
      channelOver(dir, "1\n\n3\n", "213,CHANNEL\n214,ASCII\n220,5\n221,1\n230,CRLF");
  EXPECT_EQ(sameOrNaN(lines, {1, NAN, 3, NAN, NAN}), "");
  // A token without a number fails the channel with the stream failure; one beyond the
  // channel's reach does not.
  EXPECT_THROW(channelOver(dir, "1;x;3\n", "213,CHANNEL\n214,ASCII\n220,3\n221,1\n230,;"),
               std::ios_base::failure);
  EXPECT_THROW(channelOver(dir, "1;1e999;3\n", "213,CHANNEL\n214,ASCII\n220,1\n221,3\n230,;"),
               std::ios_base::failure);
  EXPECT_EQ(channelOver(dir, "1;2;x\n", "213,CHANNEL\n214,ASCII\n220,1\n221,2\n230,;"),
            (std::vector<double>{2}));
}

// The text stream read value by value (its read and skip) and the reading of a whole
// channel agree on every layout, including lines without values and bad tokens.
TEST(DiademStream, AsciiStreamAgreesWithTheChannelReading) {
  const std::string texts[] = {"1;2;3\n4;5;6\n", "\n1;2\n\n3;x;4\n5\n", "7", "a;1\n2;3\n", ""};
  th_test::TempDir dir;
  for (const std::string& text : texts) {
    for (const char* storage : {"CHANNEL", "BLOCK"}) {
      for (unsigned start : {1u, 2u, 4u}) {
        for (unsigned count : {0u, 1u, 3u, 6u}) {
          const std::string fields = std::string("213,") + storage + "\n214,ASCII\n230,;\n220," +
                                     std::to_string(count) + "\n221," + std::to_string(start);
          std::vector<double> expected;
          bool expectedFailure = false;
          {
            std::istringstream in(text);
            postdatareader::diadem::AsciiDataStream stream(in, ";", '.', 'E');
            unsigned block = 1;
            if (std::string(storage) == "BLOCK" && count != 0)
              block = std::max(1u, stream.tokenCount());
            try {
              stream.skip(int(start) - 1);
              for (unsigned k = 0; k < count; ++k) {
                double v = 0;
                stream.read(v);
                expected.push_back(v);
                stream.skip(int(block) - 1);
              }
            } catch (const std::ios_base::failure&) {
              expectedFailure = true;
            }
          }
          const std::string where = "'" + text + "' " + fields;
          try {
            const std::vector<double> got = channelOver(dir, text, fields);
            EXPECT_FALSE(expectedFailure) << where;
            EXPECT_EQ(sameOrNaN(got, expected), "") << where;
          } catch (const std::ios_base::failure&) {
            EXPECT_TRUE(expectedFailure) << where;
          }
        }
      }
    }
  }
}

// Texts of more than one read (4 MB) give every value: lines cut by a read's end, and a
// line longer than a read (one token of 5 MB of leading zeros).
TEST(DiademStream, AsciiTextsLongerThanOneReadKeepEveryValue) {
  std::string text;
  std::vector<double> expected;
  for (int k = 0; text.size() < (size_t(9) << 20); ++k) {
    text += std::to_string(k) + ";" + std::to_string(k) + ".5\n";
    expected.push_back(k);
    expected.push_back(k + 0.5);
  }
  text += std::string(size_t(5) << 20, '0') + "1.25;7\n8";
  for (double v : {1.25, 7.0, 8.0})
    expected.push_back(v);
  for (int round = 0; round < 2; ++round) { // the second reads into the kept blocks
    std::istringstream in(text);
    postdatareader::diadem::AsciiDataStream stream(in, ";", '.', 'E');
    postdatareader::diadem::AsciiSlots slots;
    stream.readSlots(slots);
    EXPECT_TRUE(slots.unreadable.empty());
    ASSERT_EQ(slots.values.size(), expected.size());
    EXPECT_EQ(slots.values, expected);
  }
}

TEST(DiademStream, DataPathsAndMissingFields) {
  using postdatareader::diadem::dataPathOf;
  using postdatareader::diadem::directoryOf;
  EXPECT_EQ(dataPathOf("C:/runs/", "data\\ch1.r32"), "C:/runs/data/ch1.r32");
  EXPECT_EQ(dataPathOf("", "ch1.r32"), "ch1.r32");
  EXPECT_EQ(dataPathOf("C:", "ch1.r32"), "C:ch1.r32");
  EXPECT_EQ(dataPathOf("runs", "ch1.r32"), "runs/ch1.r32");
  EXPECT_EQ(dataPathOf("runs", "/abs/ch1.r32"), "runs/abs/ch1.r32");
  EXPECT_EQ(directoryOf("C:\\runs\\set.dat"), "C:/runs/");
  EXPECT_EQ(directoryOf("C:run.dat"), "C:");
  EXPECT_EQ(directoryOf("run.dat"), "");
  EXPECT_EQ(directoryOf("/a/b/run.dat"), "/a/b/");

  th_test::TempDir dir;
  const struct {
    const char* fields;
    const char* message;
  } cases[] = {
      {"211,d.bin", "Missing field 220: 'Number of values in the channel' in the CHANNELHEADER."},
      {"220,1", "Missing field 211: 'File from which channel data is read' in the CHANNELHEADER."},
      {"220,1\n211,d.bin", "Missing field 214: 'Data type' in the CHANNELHEADER"},
      {"220,1\n211,d.bin\n214,INT16",
       "Missing field 213: 'Method of storing the data' in the CHANNELHEADER."},
      {"220,1\n211,d.bin\n214,INT16\n213,CHANNEL",
       "Missing field 221: 'File offset: Pointer to the first date of a channel' in the "
       "CHANNELHEADER."},
  };
  dir.write("d.bin", "abcd");
  for (const auto& c : cases) {
    DiademFile file(
        dir.write("m.dat", diadem_test::header("", {diadem_test::explicitChannel("c", c.fields)})));
    try {
      file.channelValues(0);
      ADD_FAILURE() << c.fields;
    } catch (const DiademException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Channels over one text file with different layouts are read together in one pass;
// each gets what it gets when read alone.
TEST(DiademStream, TextChannelsOfMixedLayoutsShareOnePass) {
  th_test::TempDir dir;
  dir.write("t.txt", "1;2;3\n4;5;6\n7;8;9\n");
  const std::string fields[] = {
      "211,t.txt\n213,CHANNEL\n214,ASCII\n230,;\n220,5\n221,2",
      "211,t.txt\n213,BLOCK\n222,3\n214,ASCII\n230,;\n220,3\n221,3",
      "211,t.txt\n213,BLOCK\n214,ASCII\n230,;\n220,4\n221,1",
      "211,t.txt\n213,BLOCK\n222,3\n214,ASCII\n230,;\n220,2\n221,6\n241,10",
  };
  const std::vector<double> expected[] = {{2, 3, 4, 5, 6}, {3, 6, 9}, {1, 4, 7, NAN}, {60, 90}};
  std::vector<std::string> all;
  for (const std::string& f : fields)
    all.push_back(diadem_test::explicitChannel("c", f));
  DiademFile together(dir.write("all.dat", diadem_test::header("", all)));
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(sameOrNaN(together.channelValues(i), expected[i]), "") << i;
    DiademFile alone(dir.write("one.dat", diadem_test::header("", {all[i]})));
    EXPECT_EQ(sameOrNaN(alone.channelValues(0), expected[i]), "") << i;
  }
}
