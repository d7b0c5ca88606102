// kn3 animation reading: the library's loader (fnLoadModel, fnUpdateOffset and every
// fnLoadNextFrame) against a plain fscanf reader of the same numbers and against the
// bare from_chars loop (bench/bare_loop.h) over the same bytes, in one run. Also the
// loader's peak memory against the size of the frames it stores.
//
//   bench_kn3 [nodes] [frames] [folder] [repeats]
//   (defaults 100000, 150, the temp folder, 3; the best of the repeats counts)
//
// The input is generated into a fresh folder inside [folder] and removed afterwards (kept when the
// environment variable BENCH_KN3_KEEP is set, for profiling the loader alone).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bare_loop.h"
#include "loaders/kn3/kn3_loader.h"
#include "result_model/animation_data.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Rigid-body part of the model: a few hundred entities.
struct Counts {
  int ellipsoids = 20, planes3 = 10, planes4 = 5, kelvins = 10, belts = 5, maxwells = 5,
      markers = 30, accelerometers = 10, bodies = 150, joints = 150, points = 5, cylinders = 10,
      jets = 2, muscles = 10;
};

// Collects the text in memory and hands it to the file in blocks of about 1 MiB; the destructor
// writes what is left, so the file is complete only once the Writer has gone out of scope.
class Writer {
public:
  explicit Writer(const fs::path& path) : m_file(std::fopen(path.c_str(), "wb")) {
    if (!m_file) {
      std::perror("bench_kn3: cannot write the input");
      std::exit(1);
    }
    m_buffer.reserve(1 << 20);
  }
  ~Writer() {
    flush();
    std::fclose(m_file);
  }
  // Appends the text as it stands, without a leading blank or a flush check, so the caller
  // supplies any blank and newline.
  void text(const char* s) { m_buffer.append(s); }
  void integer(long long v) {
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    m_buffer += ' ';
    m_buffer.append(b, r.ptr);
  }
  // Each number gets a leading blank and exactly three decimals, so 0.5 becomes " 0.500". The node
  // id loop of readWithFscanf relies on that kind of leading blank.
  void real(double v) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 3);
    m_buffer += ' ';
    m_buffer.append(b, r.ptr);
  }
  // Writes one line of n values that rise by 0.125: reals(4, 0.1) gives 0.100 0.225 0.350 0.475.
  void reals(int n, double base) {
    for (int i = 0; i < n; ++i)
      real(base + i * 0.125);
    end();
  }
  void end() {
    m_buffer += '\n';
    // Flushing is considered only at line ends, and 4096 bytes early, so that an ordinary line
    // still fits into the reserved 1 MiB without the string growing.
    if (m_buffer.size() > (1 << 20) - 4096)
      flush();
  }

private:
  void flush() {
    std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
    m_buffer.clear();
  }
  std::FILE* m_file;
  std::string m_buffer;
};

// The 13 entries are cycled with j % 13 in writeModel; adding or removing a code means changing
// that divisor too.
const int kJointCodes[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 13, 14, 15, 16};

void writeModel(const fs::path& path, const Counts& c, int nodes, int frames) {
  const int columns = 250;
  // Only whole grid rows are written: 1100 nodes become 4 rows and 1000 nodes. Every later count
  // uses the reduced number, so header and data agree.
  const int rows = nodes / columns;
  nodes = rows * columns;
  Writer w(path);
  w.text("KIN3,R5.2 benchmark model\nrun\nbench\n");
  // These 16 counts are what readWithFscanf takes as counts[0] to counts[15], so both orders must
  // change together. Joints are doubled because each has two rows per frame: 150 joints are
  // written as 300, and the reader halves them again.
  for (int v :
       {c.ellipsoids, c.planes3, c.planes4, c.kelvins, c.belts, c.maxwells, c.markers,
        c.accelerometers, 0, c.bodies, 2 * c.joints, c.points, 1, c.cylinders, c.jets, c.muscles})
    w.integer(v);
  w.end();
  for (int j = 0; j < c.joints; ++j) {
    w.integer(j + 1);
    w.integer(kJointCodes[j % 13]);
    w.end();
  }
  for (int i = 0; i < c.ellipsoids + c.cylinders; ++i)
    w.reals(4, 0.1 * i);
  // One FE model: a grid of nodes, two MEM3 triangles per grid cell.
  const long long triangles = 2LL * (rows - 1) * (columns - 1);
  w.integer(nodes);
  w.integer(1);
  w.integer(1);
  w.end();
  w.integer(1);
  w.end();
  w.text("MEM3\n");
  w.integer(1);
  w.integer(1);
  w.end();
  // The reader sizes its topology from this number, so it must equal what the two loops below
  // write: 400 rows of 250 nodes give 2 * 399 * 249 = 198702 triangles.
  w.integer(triangles);
  w.end();
  long long id = 1;
  for (int r = 0; r + 1 < rows; ++r) {
    for (int col = 0; col + 1 < columns; ++col) {
      // Corner numbers are one-based positions in the grid. The first cell has n0 = 1 and yields
      // the triangles 1, 2, 251 and 2, 252, 251, which share an edge and run in the same
      // direction.
      const long long n0 = 1LL * r * columns + col + 1;
      const long long tri[2][3] = {{n0, n0 + 1, n0 + columns},
                                   {n0 + 1, n0 + columns + 1, n0 + columns}};
      for (const auto& t : tri) {
        w.integer(id++);
        for (long long n : t)
          w.integer(n);
        w.end();
      }
    }
  }
  // Node ids start at 100000 and so differ from the one-based positions that the triangles use.
  for (int n = 0; n < nodes; ++n) {
    w.integer(100000 + n);
    w.end();
  }
  for (int f = 0; f < frames; ++f) {
    w.real(f * 0.5);
    w.end();
    // A small shift per frame, added to or subtracted from the values, makes the frames differ
    // instead of repeating the same numbers.
    const double t = f * 0.01;
    auto rowsOf = [&](int count, int values) {
      for (int i = 0; i < count; ++i)
        w.reals(values, i + t);
    };
    // The row order within a frame is not that of the header counts: cylinders follow the
    // ellipsoids here but come fourteenth there. The row widths must match the frame size and
    // reading steps in readWithFscanf.
    rowsOf(c.ellipsoids, 7);
    rowsOf(c.cylinders, 7);
    rowsOf(c.planes3, 9);
    rowsOf(c.planes4, 12);
    rowsOf(c.kelvins, 6);
    rowsOf(c.belts, 6);
    rowsOf(c.maxwells, 6);
    rowsOf(c.markers, 7);
    rowsOf(c.accelerometers, 7);
    rowsOf(c.bodies, 7);
    rowsOf(2 * c.joints, 7);
    rowsOf(c.points, 10);
    for (int n = 0; n < nodes; ++n) {
      w.real((n % columns) * 10.0 + t);
      w.real((n / columns) * 10.0 - t);
      w.real(std::sin(n * 0.001 + t) * 50.0);
      w.end();
    }
    for (int j = 0; j < c.jets; ++j) {
      // The seven values end their own line and the outlet follows on a second one, with five
      // numbers or one before the word, so a jet always takes two lines.
      w.reals(7, j + t);
      w.text(j % 2 ? " 1.0 2.0 3.0 4.0 5.0 RECTANGULAR_OUTLET\n" : " 2.5 CIRCULAR_OUTLET\n");
    }
    rowsOf(c.muscles, 7);
  }
}

// The same numbers read the plain way: fscanf per number, fgets per line.
struct PlainResult {
  std::vector<std::vector<float>> frames;
  size_t numbers = 0;
};

// Understands just the layout that writeModel produces, with one element block of three-node
// elements, and does not check the header reads. A change to the writer needs the same change
// here.
PlainResult readWithFscanf(const fs::path& path) {
  PlainResult out;
  std::FILE* f = std::fopen(path.c_str(), "r");
  char line[1024];
  int counts[16];
  for (int i = 0; i < 3; ++i)
    std::fgets(line, sizeof line, f);
  for (int& v : counts)
    std::fscanf(f, "%d", &v);
  std::fgets(line, sizeof line, f);
  const int ellipsoids = counts[0], planes3 = counts[1], planes4 = counts[2];
  // Entities are grouped by values per row, since the reader needs only the width: six for these
  // three kinds, seven for the next four.
  const int restraints6 = counts[3] + counts[4] + counts[5];
  const int entities7 = counts[6] + counts[7] + counts[8] + counts[9];
  const int joints = counts[10] / 2, points = counts[11], cylinders = counts[13];
  const int jets = counts[14], muscles = counts[15];
  int a = 0, b = 0;
  for (int j = 0; j < joints; ++j)
    std::fscanf(f, "%d %d", &a, &b);
  float x = 0;
  for (int i = 0; i < 4 * (ellipsoids + cylinders); ++i)
    std::fscanf(f, "%f", &x);
  int nodes = 0, groups = 0, partList = 0, parts = 0, elements = 0;
  std::fscanf(f, "%d %d %d", &nodes, &groups, &partList);
  for (int k = 0; k < partList; ++k)
    std::fscanf(f, "%d", &a);
  std::fgets(line, sizeof line, f);
  char word[1024];
  std::fscanf(f, "%1023s", word);
  std::fgets(line, sizeof line, f);
  std::fscanf(f, "%d", &parts);
  for (int p = 0; p < parts; ++p)
    std::fscanf(f, "%d", &a);
  std::fscanf(f, "%d", &elements);
  std::vector<unsigned int> topology(static_cast<size_t>(elements) * 3);
  for (int e = 0; e < elements; ++e) {
    unsigned int* t = &topology[static_cast<size_t>(e) * 3];
    std::fscanf(f, "%d %u %u %u", &a, &t[0], &t[1], &t[2]);
  }
  std::fgets(line, sizeof line, f);
  std::vector<unsigned int> ids(static_cast<size_t>(nodes));
  for (int n = 0; n < nodes; ++n) {
    // Takes the blank in front of the id. If the line began with a digit, this would cut it off
    // and the id would be wrong.
    std::fgetc(f);
    std::fscanf(f, "%u", &ids[n]);
    std::fgets(line, sizeof line, f);
  }
  // Floats stored per frame, which is not the number written: a planes4 row keeps 9 of its 12
  // values, and a jet has 10 slots for 7 values read. The default model gives 304035, of which
  // 300000 are node coordinates.
  const size_t frameSize = 7 * (ellipsoids + cylinders) + 9 * (planes3 + planes4) +
                           6 * restraints6 + 7 * entities7 + 14 * joints + 10 * points + 3 * nodes +
                           10 * jets + 7 * muscles;
  std::vector<float> buffer(frameSize);
  float time = 0;
  while (std::fscanf(f, "%f", &time) == 1) {
    std::fgets(line, sizeof line, f);
    // The pointer runs through the buffer without a bounds check, so the steps below must add up
    // to exactly frameSize.
    float* p = buffer.data();
    auto values = [&](int count) {
      for (int i = 0; i < count; ++i)
        std::fscanf(f, "%f", p++);
    };
    // Neighbouring blocks can be read in one go because fscanf skips line breaks like any other
    // white space.
    values(7 * (ellipsoids + cylinders) + 9 * planes3);
    for (int i = 0; i < planes4; ++i) {
      values(9);
      // Drops the last three of the twelve values; otherwise they would be taken for the start of
      // the next row.
      std::fgets(line, sizeof line, f);
    }
    values(6 * restraints6 + 7 * entities7);
    for (int j = 0; j < joints; ++j) {
      values(7);
      std::fgets(line, sizeof line, f);
      values(7);
      std::fgets(line, sizeof line, f);
    }
    values(10 * points + 3 * nodes);
    for (int j = 0; j < jets; ++j) {
      values(7);
      // The first call finishes the line of seven values and the second skips the outlet line,
      // whose word would stop fscanf. The three slots passed over keep the zero from the buffer's
      // construction.
      std::fgets(line, sizeof line, f);
      std::fgets(line, sizeof line, f);
      p += 3;
    }
    for (int m = 0; m < muscles; ++m) {
      values(7);
      std::fgets(line, sizeof line, f);
    }
    // Stores a copy, so the same buffer can take the next frame.
    out.frames.push_back(buffer);
    out.numbers += frameSize;
  }
  std::fclose(f);
  return out;
}

// The key must include the colon, as in "VmRSS:", because it is compared with the whole first word
// of a line. A key that is not found gives -1.
long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  while (in >> k) {
    if (k == key) {
      long v = 0;
      in >> v;
      return v;
    }
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

// Starts a new peak-memory window; answers the resident size at its start.
long resetPeak() {
  // The temporary stream is closed at the end of this statement, so the kernel has received the
  // reset before the resident size is read.
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusKb("VmRSS:");
}

double seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
  const int nodes = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int frames = argc > 2 ? std::atoi(argv[2]) : 150;
  const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  // A private folder of our own: a fixed name would let two runs (or another user) share it.
  std::string pattern =
      ((argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path()) / "postdata_bench_kn3_XXXXXX")
          .string();
  // mkdtemp replaces the X characters inside the string itself, so the folder path may be taken
  // from it only afterwards.
  if (!mkdtemp(pattern.data())) {
    std::perror("bench_kn3: mkdtemp");
    return 1;
  }
  const fs::path folder = pattern;
  const fs::path input = folder / "bench.kn3";
  writeModel(input, Counts(), nodes, frames);
  const double mb = static_cast<double>(fs::file_size(input)) / 1e6;
  std::printf("input: %.1f MB, %d nodes, %d frames\n", mb, nodes, frames);

  // Warm the page cache so that all three read the same cached bytes.
  {
    // The enclosing block frees this file-sized buffer before the first memory measurement.
    std::vector<char> all(fs::file_size(input));
    std::ifstream(input, std::ios::binary)
        .read(all.data(), static_cast<std::streamsize>(all.size()));
  }

  // Each reader runs `repeats` times, interleaved, and its best time counts: the
  // machine may be busy with other work. Peak memory is taken from the first run.
  double libSeconds = 1e300, modelSeconds = 1e300, fscanfSeconds = 1e300, bareSeconds = 1e300;
  std::vector<double> libRuns, bareRuns, ratioRuns;
  long peakKb = 0;
  double storedMb = 0;
  int stored = 0;
  size_t plainFrames = 0;
  postdata::bench::BareLoopResult bare;
  std::vector<char> bytes;
  for (int rep = 0; rep < repeats; ++rep) {
    // The library.
    const long rssBefore = resetPeak();
    auto t0 = Clock::now();
    postdatareader::CFLKn3Loader loader;
    std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(input.c_str()));
    auto* anim = dynamic_cast<postdata::CDAnimationData*>(result.get());
    if (!anim) {
      std::fprintf(stderr, "bench_kn3: load failed, error %d\n", loader.fnGetErrorNum());
      return 1;
    }
    // Time up to the loaded model only. The same t0 runs on, so the library time taken after the
    // last frame includes it.
    modelSeconds = std::min(modelSeconds, seconds(t0));
    anim->fnUpdateOffset();
    // Zero and negative answers both end the loop; only a positive one asks for another frame.
    int answer = 0;
    do
      answer = loader.fnLoadNextFrame();
    while (answer > 0);
    libRuns.push_back(seconds(t0));
    libSeconds = std::min(libSeconds, libRuns.back());
    if (rep == 0) {
      // Taken while the result is still held and before the fscanf reader runs, since that
      // reader's own frames could raise the high-water mark. Subtracting the resident size at the
      // start leaves the growth due to the load.
      peakKb = statusKb("VmHWM:") - rssBefore;
      storedMb =
          static_cast<double>(anim->fnGetNoOfStoredFrames()) * anim->fnGetFrameSize() * 4 / 1e6;
      stored = anim->fnGetNoOfStoredFrames();
    }
    result.reset();

    // The plain fscanf reader.
    t0 = Clock::now();
    PlainResult plain = readWithFscanf(input);
    fscanfSeconds = std::min(fscanfSeconds, seconds(t0));
    plainFrames = plain.frames.size();
    // Assigning an empty result releases all frames of the fscanf reader before the bare loop's
    // buffer is filled.
    plain = PlainResult();

    // The bare loop over the bytes in memory.
    bytes.resize(fs::file_size(input));
    std::ifstream(input, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    t0 = Clock::now();
    bare = postdata::bench::bareParseDoubles(bytes.data(), bytes.size());
    bareRuns.push_back(seconds(t0));
    bareSeconds = std::min(bareSeconds, bareRuns.back());
    // Both times come from the same round, so a slow phase of the machine tends to hit both. A
    // value above 1 means the library was faster than the bare loop.
    ratioRuns.push_back(bareRuns.back() / libRuns.back());
    // Swapping with an empty vector gives up the storage, which clear() would keep, so the file's
    // bytes are not still held when the next round measures or times the library.
    std::vector<char>().swap(bytes);
  }

  if (!std::getenv("BENCH_KN3_KEEP"))
    fs::remove_all(folder);
  else
    std::printf("input kept in %s\n", folder.c_str());

  std::printf("library : %7.3f s  %7.1f MB/s  (%d frames; fnLoadModel %.3f s)\n", libSeconds,
              mb / libSeconds, stored, modelSeconds);
  std::printf("fscanf  : %7.3f s  %7.1f MB/s  (%zu frames)\n", fscanfSeconds, mb / fscanfSeconds,
              plainFrames);
  std::printf("bare    : %7.3f s  %7.1f MB/s  (%zu numbers)\n", bareSeconds, mb / bareSeconds,
              bare.count);
  std::printf("speed vs fscanf: %.2fx   speed vs bare loop: %.2fx\n", fscanfSeconds / libSeconds,
              bareSeconds / libSeconds);
  std::printf("peak memory: %.1f MB for %.1f MB of stored frames (%.3fx)\n", peakKb / 1e3, storedMb,
              peakKb / 1e3 / storedMb);
  // The spread shows how much the machine's other work moved the figures.
  auto spread = [](const char* what, std::vector<double> v, const char* unit) {
    // Sorts a copy, so the callers' lists keep their run order. For an even number of runs the
    // median printed is the upper middle one: the third smallest of four.
    std::sort(v.begin(), v.end());
    std::printf("%s: min %.3f%s  median %.3f%s  max %.3f%s over %zu runs\n", what, v.front(), unit,
                v[v.size() / 2], unit, v.back(), unit, v.size());
  };
  spread("library runs", libRuns, " s");
  spread("bare runs   ", bareRuns, " s");
  spread("ratio of each run's bare loop to its library time", ratioRuns, "x");
  return 0;
}
