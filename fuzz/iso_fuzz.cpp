// Channel-file readers (ISO, CHN, DAT and single channel files) on arbitrary input.
// Byte 0 picks the main file's extension; the rest is the main file up to the first 0x1E
// byte and, after it, channel file 001 next to it.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "loaders/curves/th_loader.h"
#include "fuzz_support.h"

namespace {

const char* const kExtensions[] = {"iso", "chn", "dat", "001", "CHN", "ISO", "x"};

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
  static const fuzz_support::WorkDir dir("postdata_iso_fuzz");
  const std::string base = dir.file("in");
  const std::string mainPath = base + "." + ext;
  const std::string channelPath = base + ".001";
  std::remove(channelPath.c_str());
  fuzz_support::writeFile(mainPath, body, split);
  if (split < bodySize && mainPath != channelPath) {
    fuzz_support::writeFile(channelPath, body + split + 1, bodySize - split - 1);
  }
  {
    postdatareader::CFLThLoader loader;
    std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(mainPath.c_str()));
  }
  std::remove(mainPath.c_str());
  return 0;
}
