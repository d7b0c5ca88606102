// DIAdem data sets: writes the benchmark inputs and times one load through the
// time-history loader. run_diadem.py drives it round by round against numpy and pandas.
//
//   bench_diadem binary <folder> <rows>    100 REAL64 + 100 INT16 channels, block storage
//   bench_diadem ascii <folder> <rows>     20 text channels, block storage, ',' separated
//   bench_diadem load <header> [arrays]    one load; prints seconds, count and checksum;
//                                          with arrays, also the seconds of a bare loop
//                                          writing that many fresh arrays of a curve's length

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loaders/curves/th_loader.h"
#include "fresh_memory.h"
#include "result_model/plot_data.h"

namespace {

constexpr int kBinaryChannels = 100; // per data type
constexpr int kTextChannels = 20;

// A smooth value with varied digits, the same on both sides of the comparison.
double valueAt(long row, int channel) {
  return 100.0 * std::sin(0.001 * double(row) + 0.37 * channel) + 0.01 * channel;
}

void writeHeader(const std::string& path, const std::string& channels, long rows) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fprintf(f,
               "DIAEXTENDED  {@:ENGLISH\r\n#BEGINGLOBALHEADER\r\n112,High -> Low\r\n"
               "#ENDGLOBALHEADER\r\n#BEGINCHANNELHEADER\r\n200,Time\r\n202,s\r\n"
               "210,IMPLICIT\r\n220,%ld\r\n240,0\r\n241,0.0001\r\n#ENDCHANNELHEADER\r\n%s",
               rows, channels.c_str());
  std::fclose(f);
}

std::string channel(const std::string& name, const char* file, const char* type, long rows,
                    int blockSize, int first, const char* extra) {
  char text[512];
  std::snprintf(text, sizeof text,
                "#BEGINCHANNELHEADER\r\n200,%s\r\n202,g\r\n210,EXPLICIT\r\n211,%s\r\n"
                "213,BLOCK\r\n214,%s\r\n220,%ld\r\n221,%d\r\n222,%d\r\n%s#ENDCHANNELHEADER\r\n",
                name.c_str(), file, type, rows, first, blockSize, extra);
  return text;
}

void writeBinary(const std::string& folder, long rows) {
  std::string channels;
  std::vector<double> real(kBinaryChannels);
  std::vector<int16_t> counts(kBinaryChannels);
  std::FILE* r64 = std::fopen((folder + "/block.r64").c_str(), "wb");
  std::FILE* i16 = std::fopen((folder + "/block.i16").c_str(), "wb");
  for (long row = 0; row < rows; ++row) {
    for (int c = 0; c < kBinaryChannels; ++c) {
      real[c] = valueAt(row, c);
      counts[c] = int16_t(std::lround(valueAt(row, c) * 300));
    }
    std::fwrite(real.data(), sizeof(double), real.size(), r64);
    std::fwrite(counts.data(), sizeof(int16_t), counts.size(), i16);
  }
  std::fclose(r64);
  std::fclose(i16);
  for (int c = 0; c < kBinaryChannels; ++c)
    channels +=
        channel("R" + std::to_string(c), "block.r64", "REAL64", rows, kBinaryChannels, c + 1, "");
  for (int c = 0; c < kBinaryChannels; ++c)
    channels +=
        channel("I" + std::to_string(c), "block.i16", "INT16", rows, kBinaryChannels, c + 1, "");
  writeHeader(folder + "/binary.dat", channels, rows);
}

void writeAscii(const std::string& folder, long rows) {
  std::FILE* f = std::fopen((folder + "/values.txt").c_str(), "wb");
  for (long row = 0; row < rows; ++row)
    for (int c = 0; c < kTextChannels; ++c)
      std::fprintf(f, "%.6E%c", valueAt(row, c), c + 1 == kTextChannels ? '\n' : ',');
  std::fclose(f);
  std::string channels;
  for (int c = 0; c < kTextChannels; ++c)
    channels += channel("T" + std::to_string(c), "values.txt", "ASCII", rows, kTextChannels, c + 1,
                        "230,44\r\n");
  writeHeader(folder + "/ascii.dat", channels, rows);
}

int load(const char* path, size_t arrays) {
  postdatareader::CFLThLoader loader;
  const auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get());
  if (plot == nullptr || plot->fnPlotGroupSize() != 1) {
    std::fprintf(stderr, "%s did not load: %s\n", path, loader.errorMessage().c_str());
    return 1;
  }
  // The y values of every curve, as the peers sum every value of the data files.
  size_t count = 0;
  double checksum = 0;
  postdata::CDPlotGroup* group = plot->fnGetPlotGroup(0);
  for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
    postdata::CDPlotSignal* signal = group->fnGetPlotSignal(int(s));
    for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c) {
      postdata::CDPlotCurve* curve = signal->fnGetPlotCurve(int(c));
      const double* y = curve->fnGetYData();
      for (unsigned i = 0; i < curve->fnGetSize(); ++i)
        checksum += y[i];
      count += curve->fnGetSize();
    }
  }
  std::printf("seconds=%.6f count=%zu checksum=%.17g", seconds, count, checksum);
  const size_t length = group->fnPlotSignalSize() == 0
                            ? 0
                            : group->fnGetPlotSignal(0)->fnGetPlotCurve(0)->fnGetSize();
  result.reset();
  if (arrays != 0 && length != 0)
    std::printf(" fresh_seconds=%.6f", postdata::bench::freshArraysSeconds(arrays, length));
  std::printf("\n");
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "binary") == 0) {
    writeBinary(argv[2], std::atol(argv[3]));
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "ascii") == 0) {
    writeAscii(argv[2], std::atol(argv[3]));
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "load") == 0)
    return load(argv[2], argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 0);
  std::fprintf(stderr, "usage: %s binary|ascii <folder> <rows> | load <header> [arrays]\n",
               argv[0]);
  return 2;
}
