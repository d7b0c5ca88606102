#include "io/regular_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"

namespace {

// One step on both streams: a read of n bytes (n < 0: get() of one), or a seek to pos.
struct Step {
  long long n;
  long long pos = -1;
};

// Reads of a block and more bypass the stream's own block; mixed with small reads,
// single bytes and seeks, and run into the end, they must see what std::ifstream sees.
TEST(RegularFileStream, LargeReadsAsStdIfstream) {
  const fixtures::TempDir dir("regular_stream");
  std::string bytes(300000, '\0');
  std::mt19937 rng(3);
  for (char& c : bytes)
    c = static_cast<char>(rng());
  const std::string path = dir.write("bytes.bin", bytes);

  const std::vector<std::vector<Step>> kSequences = {
      {{200000}, {200000}, {10}},
      {{-1}, {100}, {150000}, {-1}, {65536}, {65535}, {1 << 20}},
      {{70000}, {0, 5}, {131072}, {0, 299990}, {65536}, {-1}},
      {{-1}, {65534}, {70000}},
      {{10}, {0, 0}, {300000}, {1}},
      {{65536}, {65536}, {65537}, {0, 100000}, {-1}, {200000}},
  };
  for (size_t s = 0; s < kSequences.size(); ++s) {
    postdata::io::RegularFileStream ours(path);
    std::ifstream theirs(path, std::ios::binary);
    ASSERT_TRUE(ours.good());
    for (const Step& step : kSequences[s]) {
      if (step.pos >= 0) {
        ours.clear();
        theirs.clear();
        ours.seekg(step.pos);
        theirs.seekg(step.pos);
      } else if (step.n < 0) {
        ASSERT_EQ(ours.get(), theirs.get()) << "sequence " << s;
      } else {
        std::string a(static_cast<size_t>(step.n), 'a');
        std::string b(static_cast<size_t>(step.n), 'b');
        ours.read(&a[0], step.n);
        theirs.read(&b[0], step.n);
        ASSERT_EQ(ours.gcount(), theirs.gcount()) << "sequence " << s;
        a.resize(static_cast<size_t>(ours.gcount()));
        b.resize(static_cast<size_t>(theirs.gcount()));
        ASSERT_TRUE(a == b) << "sequence " << s << ", read of " << step.n;
      }
      ASSERT_EQ(ours.rdstate(), theirs.rdstate()) << "sequence " << s;
    }
    // Only at the end: asking for the position empties the block.
    if (ours.good()) {
      ASSERT_EQ(static_cast<long long>(ours.tellg()), static_cast<long long>(theirs.tellg()))
          << "sequence " << s;
    }
  }
}

} // namespace
