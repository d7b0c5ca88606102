/*
 * Pins the edge cases of the path and text helpers: a table runs each path through four functions
 * that must agree on one split point, and direct checks cover comparison, trimming and word
 * splitting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/path_util.h"
#include "io/text_util.h"

namespace {

using namespace postdata::io;

// The extension is whatever follows the last dot of the whole path, folders included.
TEST(PathUtil, WholePathRules) {
  struct Case {
    const char* pcPath;
    bool bHasExtension;
    // Empty in two cases that only bHasExtension tells apart: "trailing." has a dot with nothing
    // after it, "plain" has no dot.
    const char* pcExtension;
    const char* pcStem;
    const char* pcKn3;
  } cases[] = {
      {"run.fai", true, "fai", "run", "run.kn3"},
      {"dir.v2/run", true, "v2/run", "dir", "dir.kn3"},
      {"a.b.IGS", true, "IGS", "a.b", "a.b.kn3"},
      {"plain", false, "", "plain", "plain.kn3"},
      {"trailing.", true, "", "trailing", "trailing.kn3"},
      {"", false, "", "", ".kn3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasExtension(c.pcPath), c.bHasExtension) << c.pcPath;
    EXPECT_EQ(extension(c.pcPath), c.pcExtension) << c.pcPath;
    EXPECT_EQ(stem(c.pcPath), c.pcStem) << c.pcPath;
    // With no dot to cut at, the new extension is appended, so "plain" gives "plain.kn3" and an
    // empty path ".kn3".
    EXPECT_EQ(replaceExtension(c.pcPath, "kn3"), c.pcKn3) << c.pcPath;
  }
}

// Case and white space follow the C locale: ASCII letters only, six space characters.
TEST(TextUtil, CLocaleRules) {
  EXPECT_TRUE(equalsNoCase("Instrumentation", "INSTRUMENTATION"));
  EXPECT_FALSE(equalsNoCase("Name", "Names"));
  EXPECT_FALSE(equalsNoCase("\xC4", "\xE4")); // no case outside ASCII
  EXPECT_TRUE(startsWithNoCase("AACX", "aac"));
  EXPECT_FALSE(startsWithNoCase("aa", "aac"));
  EXPECT_EQ(toLower("MiXeD 1\xC4"), "mixed 1\xC4");

  // Covers every byte value, including those that turn negative where char is signed.
  for (int c = 0; c < 256; ++c) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    EXPECT_EQ(isSpace(static_cast<char>(c)), space) << c;
  }
  EXPECT_EQ(trim(" \t\v\f\r\nword x \n"), "word x");
  EXPECT_EQ(trim("  "), "");
  EXPECT_EQ(trimLeft("\n x "), "x ");
  EXPECT_EQ(trimRight("x\r\n", "\n\r\t"), "x");
  // The limit drops what follows the third word: "d" is neither returned nor joined to "c".
  EXPECT_EQ(splitWords(" a\tbb  c \n d", 3), (std::vector<std::string_view>{"a", "bb", "c"}));
  EXPECT_EQ(splitWords("  "), std::vector<std::string_view>{});
  EXPECT_EQ(firstWord("\t/Customer x"), "/Customer");
  EXPECT_EQ(firstWord(""), "");
}

} // namespace
