#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "curve_readers/diadem/diadem_file.h"
#include "curve_readers/energy/energy_reader.h"
#include "unit/curve_readers/th_test_support.h"

using postdata::CDPlotCurve;
using postdata::CDPlotData;
using postdata::CDPlotGroup;
using postdata::CDPlotSignal;
using th_test::genericText;

namespace {

struct KindRow {
  const char* pcKey;
  bool bPrefix;
  const char* pcDescription;
};

// Every extension row of the file-kind table, in table order.
const KindRow kKinds[] = {
    {"aac", true, "Angular accelerations"},
    {"avl", true, "Angular velocities"},
    {"can", true, "Cardan restraint angles"},
    {"cntfrc", true, "contact loads"},
    {"cogout", true, "centre of gravity output file"},
    {"control", true, "sensor and control file"},
    {"dvl", true, "Distance between 2 points and its time derivative"},
    {"durinj", true, "Duration injury"},
    {"energy", true, "Energy output"},
    {"engmat", true, "FEM Material Energy output"},
    {"secfor", true, "Cross section forces"},
    {"fhs", true, "FEM time-history output"},
    {"fan", true, "Flexion-torsion restraint angles"},
    {"frc", true, "Belt and restraint forces"},
    {"injury", true, "Injury"},
    {"jac", true, "Joint accelerations"},
    {"jps", true, "Joint positions"},
    {"jvl", true, "Joint velocities"},
    {"lac", true, "Linear accelerations"},
    {"lds", true, "Linear displacements"},
    {"lvl", true, "Linear velocities"},
    {"msl", true, "Muscle data"},
    {"out", true, "Retractor / pretensioner / load limiter / tying"},
    {"pen", true, "Contact Penetration/Area"},
    {"ptr", true, "Extra point-restraint output"},
    {"rtf", true, "Joint constraint forces"},
    {"rtt", true, "Joint constraint torques"},
    {"rds", true, "Relative displacements"},
    {"rlg", true, "Relative elongation and elongation"},
    {"tst", true, "Integration time step"},
    {"tq1", true, "Cardan restraint torques"},
    {"tq2", true, "Flexion-torsion restraint torques"},
    {"tq3", true, "Dynamic joint loads"},
    {"tyr", true, "Tyre output data"},
    {"intern", true, "Six dof restraint data"},
    {"csv", true, "CSV File"},
    {"chn", true, "CHN File"},
    {"iso", false, "ISO File"},
    {"dat", false, "DAT File"},
    {"aps", false, "Angular positions"},
    {"ads", false, "Angular displacements"},
    {"bds", false, "Body state"},
    {"lps", false, "Linear displacements"},
    {"enggrp", false, "Group Energy Output"},
    {"hdf", true, "HDF4 File"},
};

const std::string kPlainText = genericText("1 1", "Belt\nFx\n", "0 1\n");
const std::string kPairText =
    genericText("2 1", "Total\nC1 from master (A) to slave (B)\nE\n", "0 1 2\n");

std::string upper(std::string str) {
  for (char& c : str)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return str;
}

std::optional<std::string> kindOf(const std::string& extension, const std::string& content) {
  th_test::MemoryFile input(content);
  const char* description =
      postdatareader::CFLThLoader::kindOf("memory." + extension, input.file()).description;
  // The content test leaves the file rewound.
  EXPECT_EQ(input.file().tell(), 0u) << extension;
  return description ? std::optional<std::string>(description) : std::nullopt;
}

} // namespace

TEST(ThFileKinds, EveryRowMatchesByPrefixOrWholeIgnoringCase) {
  for (const KindRow& row : kKinds) {
    const std::string key = row.pcKey;
    EXPECT_EQ(kindOf(key, kPlainText), row.pcDescription) << key;
    EXPECT_EQ(kindOf(upper(key), kPlainText), row.pcDescription) << key;
    // A longer extension only matches a prefix key.
    const std::optional<std::string> longer = kindOf(key + "x2", kPlainText);
    if (row.bPrefix)
      EXPECT_EQ(longer, row.pcDescription) << key;
    else
      EXPECT_EQ(longer, std::nullopt) << key;
    // A shorter one never matches.
    EXPECT_EQ(kindOf(key.substr(0, key.size() - 1), kPlainText), std::nullopt) << key;
  }
}

TEST(ThFileKinds, ContentTestComesBetweenTheExtensionRows) {
  struct Case {
    const char* pcExtension;
    const std::string& rContent;
    std::optional<std::string> description;
  } cases[] = {
      {"xyz", kPairText, "Energy Group File"}, // any extension reaching the test
      {"", kPairText, "Energy Group File"},    // a path without '.'
      {"enggrp", kPairText, "Energy Group File"}, {"enggrp", kPlainText, "Group Energy Output"},
      {"hdf5", kPairText, "Energy Group File"}, // the test precedes the hdf row
      {"energy", kPairText, "Energy output"},   // rows before the test win
      {"lps", kPairText, "Linear displacements"}, {"", kPlainText, std::nullopt},
      {"old/data", kPlainText, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kindOf(c.pcExtension, c.rContent), c.description) << c.pcExtension;
}

TEST(ThFileKinds, EnergyGroupTestNeedsAllFourWordsInASignalLine) {
  struct Case {
    std::string text;
    bool bExpected;
  } cases[] = {
      {kPairText, true},
      // Case-sensitive words, in any order.
      {genericText("1 1", "to slave (B) from master (A)\n", "E\n"), true},
      {genericText("1 1", "C1 from Master (A) to slave (B)\n", "E\n"), false},
      // Only signal lines count, not component lines.
      {genericText("1 1", "Total\nfrom master to slave\n", ""), false},
      // The words may not be spread over several lines.
      {genericText("2 1", "from master\nto slave\n", "E\n"), false},
      {genericText("0 0", "from master to slave\n", ""), false},
      {genericText("x y", "from master to slave\n", ""), false},
      {"", false},
  };
  for (const Case& c : cases) {
    th_test::MemoryFile input(c.text);
    EXPECT_EQ(postdatareader::energy::isEnergyGroupFile(input.file()), c.bExpected) << c.text;
  }
}

TEST(ThUnits, SplitUnitAndUsableUnits) {
  using Loader = postdatareader::CFLThLoader;
  struct Case {
    const char* pcText;
    const char* pcUnit;
    const char* pcName;
  } splits[] = {
      {"Fx (N)", "N", "Fx "},
      {"Belt [kN]", "kN", "Belt "},
      {"a (b) c (d) e", "d", "a (b) c  e"}, // the last pair counts
      {"x [m] (s", "m", "x  (s"},           // '(' without ')' falls back to brackets
      {"x ) (", "", "x ) ("},               // ')' before '('
      {"(N)", "N", ""},
      {"Fx", "", "Fx"},
      {"a ( spaced ) b", " spaced ", "a  b"}, // nothing is trimmed
  };
  for (const auto& c : splits) {
    const auto split = Loader::splitUnit(c.pcText);
    EXPECT_EQ(split.first, c.pcUnit) << c.pcText;
    EXPECT_EQ(split.second, c.pcName) << c.pcText;
  }
  EXPECT_TRUE(Loader::isUsableUnit("N"));
  EXPECT_TRUE(Loader::isUsableUnit(" m/s "));
  EXPECT_FALSE(Loader::isUsableUnit(""));
  EXPECT_FALSE(Loader::isUsableUnit(" \t"));
  EXPECT_FALSE(Loader::isUsableUnit("/s"));
  EXPECT_FALSE(Loader::isUsableUnit("  /s"));
}

TEST(ThUnits, UnitAndNameFallsBackToTheSignalThenToDash) {
  struct Case {
    const char* pcComponent;
    const char* pcSignal;
    const char* pcUnit;
    const char* pcName;
  } cases[] = {
      {"Fx (N)", "Belt", "N", "Fx "},      {"Fx (N)", "Belt [kN]", "N", "Fx "},
      {"Fx", "Belt [kN]", "kN", "Fx"},     {"Fx", "Belt", "-", "Fx"},
      {"Fx (/s)", "Belt", "-", "Fx (/s)"}, {"Fx (/s)", "Belt (g)", "g", "Fx (/s)"},
      {"Fx ( )", "Belt", "-", "Fx ( )"},
  };
  for (const auto& c : cases) {
    const auto result = postdatareader::CFLThLoader::unitAndName(c.pcComponent, c.pcSignal);
    EXPECT_EQ(result.first, c.pcUnit) << c.pcComponent << " / " << c.pcSignal;
    EXPECT_EQ(result.second, c.pcName) << c.pcComponent << " / " << c.pcSignal;
  }
}

TEST(ThDiademProbe, FirstLinePattern) {
  struct Case {
    const char* pcLine;
    bool bExpected;
  } cases[] = {
      {"DIAEXTENDED  {@:ENGLISH\r", true},
      {" \tDIAEXTENDED\t{@:ENGLISH and more", true},
      {"DIAEXTENDED{@:ENGLISH", false},
      {"diaextended {@:ENGLISH", false},
      {"DIAEXTENDED {@:ENGLIS", false},
      {"x DIAEXTENDED {@:ENGLISH", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(postdatareader::diadem::isDiademFirstLine(c.pcLine), c.bExpected) << c.pcLine;
  th_test::TempDir dir;
  EXPECT_TRUE(postdatareader::diadem::isDiademFile(
      dir.write("a.dat", "DIAEXTENDED  {@:ENGLISH\r\n#BEGINGLOBALHEADER\n")));
  EXPECT_FALSE(
      postdatareader::diadem::isDiademFile(dir.write("b.dat", "\nDIAEXTENDED {@:ENGLISH\n")));
  EXPECT_FALSE(postdatareader::diadem::isDiademFile("/nonexistent/c.dat"));
}
