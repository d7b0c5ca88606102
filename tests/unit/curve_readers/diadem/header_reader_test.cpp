#include <gtest/gtest.h>

#include <sstream>

#include "curve_readers/diadem/diadem_exceptions.h"
#include "curve_readers/diadem/diadem_wrapper.h"
#include "curve_readers/diadem/header_reader.h"
#include "unit/curve_readers/diadem/diadem_test_support.h"

using postdatareader::diadem::ChannelHeader;
using postdatareader::diadem::DataType;
using postdatareader::diadem::DiademException;
using postdatareader::diadem::DiademFile;
using postdatareader::diadem::HeaderReader;
using postdatareader::diadem::HeaderReaderException;

namespace {

// The stream ends with this function, so the returned reader must have parsed everything in its
// constructor and must not go back to the stream.
HeaderReader readSections(const std::string& text) {
  std::istringstream in(text);
  return HeaderReader(in);
}

// Returns a copy, since the reader is local. Should no section be found, at(0) throws after the
// failed expectation and ends the test instead of reading an absent element.
ChannelHeader oneChannel(const std::string& lines) {
  HeaderReader reader = readSections("#BEGINCHANNELHEADER\n" + lines + "\n#ENDCHANNELHEADER\n");
  EXPECT_EQ(reader.channelHeaders().size(), 1u);
  return reader.channelHeaders().at(0);
}

// Only HeaderReaderException is caught; an exception of an unrelated type escapes and fails the
// running test, so the type is checked along with the text.
std::string failureOf(const std::string& text) {
  try {
    readSections(text);
  } catch (const HeaderReaderException& e) {
    return e.what();
  }
  return "(no failure)";
}

} // namespace

// The rule for the first line: leading blanks or tabs are allowed, at least one must separate the
// two words, case counts, and whatever follows "ENGLISH" is ignored, even bytes that are no text.
TEST(DiademHeader, RecognitionLine) {
  const struct {
    const char* line;
    bool expected;
  } cases[] = {
      {"DIAEXTENDED  {@:ENGLISH\r", true},      {" \tDIAEXTENDED\t{@:ENGLISH and more", true},
      {"DIAEXTENDED {@:ENGLISH\xFF\xFE", true}, {"DIAEXTENDED{@:ENGLISH", false},
      {"diaextended {@:ENGLISH", false},        {"DIAEXTENDED {@:ENGLIS", false},
      {"x DIAEXTENDED {@:ENGLISH", false},      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(postdatareader::diadem::isDiademFirstLine(c.line), c.expected) << c.line;

  th_test::TempDir dir;
  EXPECT_TRUE(postdatareader::diadem::isDiademFile(dir.write("a.dat", diadem_test::kFirstLine)));
  // Only the very first line is examined, so an empty line ahead of the right words is enough to
  // reject the file.
  EXPECT_FALSE(
      postdatareader::diadem::isDiademFile(dir.write("b.dat", "\nDIAEXTENDED {@:ENGLISH")));
  EXPECT_FALSE(postdatareader::diadem::isDiademFile(dir.write("c.dat", "")));
  EXPECT_FALSE(postdatareader::diadem::isDiademFile("/nonexistent/c.dat"));
  // This path leads through a regular file as if it were a folder. On POSIX systems it does not
  // resolve, and the answer must be false rather than an exception.
  EXPECT_FALSE(postdatareader::diadem::isDiademFile(dir.write("d.dat", "") + "/.."));
  // UTF-16 with a byte-order mark, both byte orders.
  std::string little = "\xFF\xFE", big = "\xFE\xFF";
  // The zero byte goes after the character for little endian and before it for big endian,
  // matching the mark already placed at the front of each string.
  for (char c : std::string("DIAEXTENDED {@:ENGLISH\r\n")) {
    little += std::string{c, '\0'};
    big += std::string{'\0', c};
  }
  EXPECT_TRUE(postdatareader::diadem::isDiademFile(dir.write("le.dat", little)));
  EXPECT_TRUE(postdatareader::diadem::isDiademFile(dir.write("be.dat", big)));
  // A UTF-8 mark is not skipped, unlike the UTF-16 ones. The literal is split after the mark
  // because the D that follows is a hexadecimal digit and would be drawn into the last escape.
  EXPECT_FALSE(
      postdatareader::diadem::isDiademFile(dir.write("u8.dat", "\xEF\xBB\xBF"
                                                               "DIAEXTENDED {@:ENGLISH\n")));

  // The file can be opened but lacks the blank between the two words, so the constructor itself
  // has to refuse it; ADD_FAILURE is reached only if it does not.
  try {
    DiademFile file(dir.write("e.dat", "DIAEXTENDED{@:ENGLISH\n"));
    ADD_FAILURE();
  } catch (const DiademException& e) {
    EXPECT_STREQ(e.what(), "Is not a DIAdem file format");
  }
  try {
    DiademFile file(dir.write("f.dat", "") + ".missing");
    ADD_FAILURE();
  } catch (const DiademException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to open file: ", 0), 0u);
  }
}

TEST(DiademHeader, EntryLinesAndSections) {
  // Blanks around key, comma and value; commas inside a value; lines that are no entry.
  const ChannelHeader h = oneChannel("  200 ,  Time  \n\t202,N, m\r\nno comma\n2x0,bad key\n"
                                     "220,12x\n211,a\\b.dat\n260,Numeric\n210,IMPLICIT\n"
                                     "214,REAL16\n213,BLOCK\n252,Yes\n222,7\n222,8");
  // The blanks around key 200 and its value are gone.
  EXPECT_EQ(h.name, "Time");
  // Only the first comma separates key and value, so the second one stays in the unit; the tab in
  // front and the carriage return at the end are dropped.
  EXPECT_EQ(h.unit, "N, m");
  // Digits are read up to the first other character, so "12x" counts as 12. The reverse, "x12", is
  // an error in FailuresOfTheSections.
  EXPECT_EQ(h.valueCount, 12u);
  EXPECT_EQ(h.fileName, "a\\b.dat");
  // REAL16 is no known type and leaves the field empty without failing; the complaint comes later,
  // when the values are requested.
  EXPECT_EQ(h.dataType, std::nullopt);
  EXPECT_EQ(h.channelOffset, 8u); // a later line overwrites
  EXPECT_EQ(h.hasNoValues, true);
  EXPECT_EQ(h.storageMethod, postdatareader::diadem::StorageMethod::Block);
  EXPECT_EQ(oneChannel("213,CHANNEL").storageMethod,
            postdatareader::diadem::StorageMethod::Channel);
  EXPECT_EQ(oneChannel("214,TWOC12").dataType, DataType::Twoc12);
  EXPECT_EQ(oneChannel("210,OTHER").channelType, std::nullopt);

  // Sections in any order and number; text outside them is ignored.
  HeaderReader reader = readSections("junk\n#BEGINCHANNELHEADER\n200,a\n#ENDCHANNELHEADER\n"
                                     "  #BEGINGLOBALHEADER \n111,5\n#ENDGLOBALHEADER\n"
                                     "#BEGINCHANNELHEADER\n200,b\n #ENDCHANNELHEADER\r\n");
  // The channel sections stand on either side of the global one and keep their order. Their marker
  // lines may carry blanks or a carriage return.
  ASSERT_EQ(reader.channelHeaders().size(), 2u);
  EXPECT_EQ(reader.channelHeaders()[1].name, "b");
  EXPECT_EQ(reader.globalHeader().noValue, 5.0);
}

// The outcome has three states: no entry or NOVALUE leaves it empty, "High -> Low" with or without
// inner blanks means not reversed, and the other texts here mean reversed. As case counts and
// extra text is not ignored, "high -> low" and "High -> Low x" both land in the reversed group.
TEST(DiademHeader, ByteOrderAndNoValue) {
  const struct {
    const char* lines;
    std::optional<bool> reversed;
  } cases[] = {
      {"", std::nullopt},
      {"112,High -> Low", false},
      {"112,  High->Low  ", false},
      {"112,Low -> High", true},
      {"112,high -> low", true},
      {"112,High -> Low x", true},
      {"112,NOVALUE", std::nullopt},
  };
  for (const auto& c : cases) {
    HeaderReader reader =
        readSections(std::string("#BEGINGLOBALHEADER\n") + c.lines + "\n#ENDGLOBALHEADER\n");
    EXPECT_EQ(reader.globalHeader().byteOrderReversed, c.reversed) << c.lines;
  }
  HeaderReader reader = readSections("#BEGINGLOBALHEADER\n111,NOVALUE\n#ENDGLOBALHEADER\n");
  EXPECT_EQ(reader.globalHeader().noValue, std::nullopt);
}

// Numbers fail when no digit starts the value or when it does not fit: 1e999 exceeds a double, and
// 99999999999 exceeds the 32-bit limit of 4294967295. The message quotes the value after trimming,
// hence '' for a single blank. A cut-off "#ENDCHANNEL" does not close its section.
TEST(DiademHeader, FailuresOfTheSections) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"#BEGINGLOBALHEADER\n111,abc\n#ENDGLOBALHEADER\n",
       "Cannot convert 'abc' to a number in GLOBALHEADER entry 111"},
      {"#BEGINCHANNELHEADER\n220,x12\n#ENDCHANNELHEADER\n",
       "Cannot convert 'x12' to a number in CHANNELHEADER entry 220"},
      {"#BEGINCHANNELHEADER\n241, \n#ENDCHANNELHEADER\n",
       "Cannot convert '' to a number in CHANNELHEADER entry 241"},
      {"#BEGINCHANNELHEADER\n240,1e999\n#ENDCHANNELHEADER\n",
       "Cannot convert '1e999' to a number in CHANNELHEADER entry 240"},
      {"#BEGINCHANNELHEADER\n221,99999999999\n#ENDCHANNELHEADER\n",
       "Cannot convert '99999999999' to a number in CHANNELHEADER entry 221"},
      {"#BEGINGLOBALHEADER\n111,1\n", "Could not find closing: #ENDGLOBALHEADER"},
      {"#BEGINCHANNELHEADER\n200,a\n#ENDCHANNEL", "Could not find closing: #ENDCHANNELHEADER"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failureOf(c.text), c.message) << c.text;

  // Through DiademFile the same text arrives as a DiademException.
  th_test::TempDir dir;
  // The recognition line has to come first here, or the constructor would stop at the format check
  // and never reach the unclosed section.
  try {
    DiademFile file(
        dir.write("x.dat", std::string(diadem_test::kFirstLine) + "#BEGINCHANNELHEADER\n200,a\n"));
    ADD_FAILURE();
  } catch (const DiademException& e) {
    EXPECT_STREQ(e.what(), "Could not find closing: #ENDCHANNELHEADER");
  }
}

// A leading number is taken as a character code, otherwise the first character counts. "9x" gives
// the tab of code 9; "300" is reduced to one byte, 300 - 256 = 44, a comma; "70000" is too large
// for a code and falls back to its first character; an empty value gives the zero character.
TEST(DiademHeader, CharacterRuleOfTextFields) {
  const struct {
    const char* value;
    char expected;
  } cases[] = {
      {"44", ','}, {"59", ';'},  {"9", '\t'},  {";", ';'},  {",", ','},
      {"", '\0'},  {"300", ','}, {"9x", '\t'}, {"x9", 'x'}, {"70000", '7'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HeaderReader::characterOf(c.value), c.expected) << c.value;
  // CRLF is a keyword for values separated by line ends, so the separator is empty and not the
  // letter C.
  EXPECT_EQ(oneChannel("230,CRLF").separator, "");
  EXPECT_EQ(oneChannel("230,59").separator, ";");
  EXPECT_EQ(oneChannel("231,44").decimalChar, ',');
  EXPECT_EQ(oneChannel("232,D").exponentChar, 'D');
}

// A name matches as "time" in any case, alone or followed by digits with an optional underscore.
// "Timer", "Time_" and "Time 1" do not match. Failing that, a 16-character code with TI at
// positions 13 and 14 is accepted; the 15-character one is not. Among names matching the same
// pattern the first in the header wins.
TEST(DiademHeader, TimeChannelSearch) {
  const struct {
    std::vector<std::string> names;
    int expected; // -1: none
  } cases[] = {
      {{"Force", "time_01", "Time"}, 1},
      {{"Timer", "Time_", "Time 1", "TIME_2"}, 3},
      {{"Time12", "Time"}, 0},
      {{"10VEHC000000TI0", "10VEHC000000TI00"}, 1},
      {{"10VEHC000000ti00", "Time"}, 1}, // the first pattern wins over the code
      {{"10VEHC000000TI0", "Force"}, -1},
      {{}, -1},
  };
  th_test::TempDir dir;
  for (const auto& c : cases) {
    std::vector<std::string> channels;
    for (const std::string& name : c.names)
      channels.push_back("200," + name);
    DiademFile file(dir.write("t.dat", diadem_test::header("", channels)));
    postdatareader::DiademWrapper wrapper(file);
    // A search without a result is reported by an exception and not by a special index, so these
    // cases need a branch of their own.
    if (c.expected < 0) {
      try {
        wrapper.timeChannel();
        ADD_FAILURE();
      } catch (const postdatareader::PlotDataCreatorException& e) {
        EXPECT_STREQ(e.what(), "No time channel found. At least one channel header should have "
                               "field 200 with the value 'Time'");
      }
    } else {
      EXPECT_EQ(wrapper.timeChannel(), unsigned(c.expected));
    }
  }
}

TEST(DiademHeader, ChannelValueFailuresAndImplicitChannels) {
  const struct {
    std::string channel;
    const char* message;
  } cases[] = {
      {"200,a", "Missing field 210: 'Channel type' in the CHANNELHEADER"},
      {"210,IMPLICIT\n260,Time",
       "Cannot read Display Form: TIME. Only NUMERIC values can be read."},
      {"210,IMPLICIT",
       "Missing field 220: 'Number of values in the channel' in the CHANNELHEADER."},
      {"210,EXPLICIT\n220,1\n211,x.bin\n214,REAL16",
       "Missing field 214: 'Data type' in the CHANNELHEADER"},
      {"210,IMPLICIT\n220,4294967295",
       "The IMPLICIT channel '' asks for 4294967295 values; a channel without a data file holds "
       "at most 16777216 here."},
      {"210,IMPLICIT\n220,-1",
       "The IMPLICIT channel '' asks for -1 values; a channel without a data file holds "
       "at most 16777216 here."},
  };
  th_test::TempDir dir;
  for (const auto& c : cases) {
    DiademFile file(dir.write("v.dat", diadem_test::header("", {c.channel})));
    try {
      file.channelValues(0);
      ADD_FAILURE() << c.channel;
    } catch (const DiademException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  DiademFile file(
      dir.write("i.dat", diadem_test::header("", {"210,IMPLICIT\n220,3\n240,0.5\n241,0.25",
                                                  "210,IMPLICIT\n220,3", "210,IMPLICIT\n220,0"})));
  EXPECT_EQ(file.channelValues(0), (std::vector<double>{0.5, 0.75, 1.0}));
  EXPECT_EQ(file.channelValues(1), (std::vector<double>{0, 1, 2}));
  EXPECT_TRUE(file.channelValues(2).empty());
  EXPECT_EQ(&file.channelValues(0), &file.channelValues(0));
}
