#pragma once
// A private folder per test for the kn3 files a test writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/temp_dir.h"

namespace kn3test {

class TempDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_temp = std::make_unique<fixtures::TempDir>("postdata_kn3");
    dir = m_temp->path();
  }
  void TearDown() override { m_temp.reset(); }

  std::string write(const std::string& file, const std::string& content) {
    return m_temp->write(file, content);
  }

  std::filesystem::path dir;

private:
  std::unique_ptr<fixtures::TempDir> m_temp;
};

} // namespace kn3test
