// Channel-file readers (ISO, CHN, DAT and single channel files) on arbitrary input.
// Byte 0 picks the main file's extension; the rest is the main file up to the first 0x1E
// byte and, after it, channel file 001 next to it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "curve_readers/th_loader.h"

namespace {

const char* const kExtensions[] = {"iso", "chn", "dat", "001", "CHN", "ISO", "x"};

const std::string& workDir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "iso_fuzz_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    return pattern;
  }();
  return dir;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::abort();
  }
  if (size > 0 && std::fwrite(data, 1, size, f) != size) {
    std::abort();
  }
  std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const char* ext = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
  const uint8_t* body = data + 1;
  const size_t bodySize = size - 1;
  size_t split = 0;
  while (split < bodySize && body[split] != 0x1E) {
    ++split;
  }
  const std::string base = workDir() + "/in";
  const std::string mainPath = base + "." + ext;
  const std::string channelPath = base + ".001";
  std::remove(channelPath.c_str());
  writeFile(mainPath, body, split);
  if (split < bodySize && mainPath != channelPath) {
    writeFile(channelPath, body + split + 1, bodySize - split - 1);
  }
  {
    postdatareader::CFLThLoader loader;
    std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(mainPath.c_str()));
  }
  std::remove(mainPath.c_str());
  return 0;
}
