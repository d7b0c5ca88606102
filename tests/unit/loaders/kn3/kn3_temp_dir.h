#pragma once
// A private folder per test for the kn3 files a test writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kn3test {

class TempDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') {
        c = '_';
      }
    }
    dir = std::filesystem::temp_directory_path() / ("postdata_kn3_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string write(const std::string& file, const std::string& content) {
    std::string path = (dir / file).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::filesystem::path dir;
};

} // namespace kn3test
