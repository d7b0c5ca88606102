// Malformed kn3 files and companions: every one ends in a refusal or a (smaller)
// model, never in a crash, a hang or an allocation out of proportion to the file.

#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "fixtures/kn3_files.h"
#include "loaders/kn3/kn3_loader.h"
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"
#include "unit/loaders/kn3/kn3_temp_dir.h"

namespace fs = std::filesystem;
using namespace postdata;
using postdatareader::CFLKn3Loader;

namespace {

// Turns a load into one number, so each test lists only its malformed texts and the answers it
// accepts.
class Kn3BadInput : public kn3test::TempDirTest {
protected:
  // Loads path and all its frames. Answers the error number, or 0 for a model; checks
  // that the loader's answers stay within the announced frames and that the memory the
  // load keeps is in proportion to the bytes of the files.
  int loadAll(const std::string& path, size_t fileBytes) {
    // Heap bytes in use before the loader exists. The second reading comes while loader and result
    // are both still alive, so it counts what they hold and not what the load has freed again.
    const size_t before = mallinfo2().uordblks;
    CFLKn3Loader loader;
    std::unique_ptr<CDGenericData> result(loader.fnLoadModel(path.c_str()));
    if (!result) {
      // A refusal must carry a nonzero number, because loadAll uses 0 to say that a model came
      // back.
      EXPECT_NE(loader.fnGetErrorNum(), 0);
      EXPECT_EQ(loader.fnLoadNextFrame(), -1);
      return loader.fnGetErrorNum();
    }
    auto* anim = dynamic_cast<CDAnimationData*>(result.get());
    EXPECT_NE(anim, nullptr);
    anim->fnUpdateOffset();
    const int frames = anim->fnGetNoOfFrames();
    EXPECT_GE(frames, 0);
    // Makes frames + 2 calls, so reading past the last frame is tried too: with 3 frames there are
    // 5 calls, and a model without frames still gets 2.
    for (int i = 0; i <= frames + 1; ++i) {
      int answer = loader.fnLoadNextFrame();
      EXPECT_LE(answer, frames);
      EXPECT_GE(answer, -2);
    }
    EXPECT_LE(anim->fnGetNoOfStoredFrames(), frames);
    // The bound below is 64 bytes per file byte plus 4 MiB: a 1000-byte file may keep 64000 +
    // 4194304 bytes.
    const size_t kept = mallinfo2().uordblks - before;
    // Entity objects of a few hundred bytes per announced entity line, plus a modest
    // allowance for models announced without frames.
    EXPECT_LE(kept, 64 * fileBytes + (4u << 20)) << "kept " << kept << " for " << fileBytes;
    return 0;
  }

  fs::path dir;
};

} // namespace

TEST_F(Kn3BadInput, EveryPrefixOfModelAndCompanion) {
  const std::string model = kn3test::fullModel(2);
  // n runs from 0 up to and including the full size, so both the empty file and the uncut model
  // are loaded.
  for (size_t n = 0; n <= model.size(); ++n) {
    SCOPED_TRACE(n);
    int error = loadAll(write("p.kn3", model.substr(0, n)), n);
    if (error != 0) {
      EXPECT_EQ(error, 1107);
    }
  }
  // The model stays whole from here on and only the companion is cut; the loader finds c.kn3
  // through the shared stem. A cut companion may cost contours but not the model, hence the
  // expected 0 for each length.
  write("c.kn3", model);
  const std::string companion = kn3test::fullCompanion(2);
  for (size_t n = 0; n <= companion.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(loadAll(write("c.cntani", companion.substr(0, n)), model.size() + n), 0);
  }
}

TEST_F(Kn3BadInput, CountsAndNodeNumbers) {
  const std::string header = kn3test::fullHeader();
  const std::string frame = kn3test::fullFrame(1);
  // Swaps one piece of the valid header and appends a good frame, so the changed number is the
  // sole defect. A piece the header lacks is reported first, since replace at npos throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = header;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to) + frame;
  };
  const std::string counts = " 1 2 1 1 1 1 1 1 1 1 5 1 1 1 3 1\n";
  const std::string feCounts = " 8 3 3\n";
  // The values sit at the edges of a 32-bit int: 2147483647 is its largest, -2147483648 its
  // smallest, and 4294967296 is 2^32, which would become 0 if cut to 32 bits.
  const std::string cases[] = {
      replaced(counts, " 1 2 1 1 1 1 1 1 1 1 5 1 1 1 2147483647 1\n"),
      replaced(counts, " 1 2 1 1 1 1 1 1 1 1 4294967296 1 1 1 3 1\n"),
      replaced(counts, " -2147483648 2 1 1 1 1 1 1 1 1 5 1 1 1 3 1\n"),
      replaced(counts, " 1 2 1 1 1 1 1 1 1 1 5 1 2147483647 1 3 1\n"),
      replaced(counts, " 1 2 1 1 1 1 1 1 1 1 5 1 -1 1 3 1\n"),
      replaced(feCounts, " 2147483647 3 3\n"),
      replaced(feCounts, " -8 3 3\n"),
      replaced(feCounts, " 8 2147483647 3\n"),
      replaced(feCounts, " 8 -3 3\n"),
      replaced(feCounts, " 8 3 2147483647\n"),
      replaced(feCounts, " 8 3 -3\n"),
      replaced(" 1 1\n 1\n 101", " 2147483647 1\n 1\n 101"),
      replaced(" 1 1\n 1\n 101", " 1 1\n 2147483647\n 101"),
      replaced(" 1 1\n 1\n 101", " 1 1\n -1\n 101"),
      replaced(" 201 3 4 5", " 201 0 4 5"), // node 0
      replaced(" 201 3 4 5", " 201 3 4 9"), // node beyond the count
      replaced(" 201 3 4 5", " 201 -7 2147483647 5"),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 300));
    const int error = loadAll(write("counts.kn3", text), text.size());
    EXPECT_TRUE(error == 0 || error == 1107) << error;
  }
}

// Frames of one body (a time line and one value line) counted the C library's way:
// "%f", then 1024-byte fgets reads for the rest of the time line and each entity line.
int referenceFrameCount(const std::string& path, bool& valid) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  char line[1024];
  for (int i = 0; i < 3; ++i)
    std::fgets(line, sizeof line, f);
  int counts[16];
  for (int& c : counts)
    std::fscanf(f, "%d", &c);
  std::fgets(line, sizeof line, f);
  int frames = 0;
  valid = true;
  float time = 0;
  // Text left over from a value line is read as the next time. With 1024 characters, fgets takes
  // 1023 and leaves "7"; that 7 becomes the second time and the line " 2" its values. The third
  // time comes from the next value line, with " 3" as its values. The fourth time has no line
  // after it, so the answer is 3 frames with valid false. At 1023 characters just the newline is
  // left, which %f skips.
  while (std::fscanf(f, "%f", &time) == 1) {
    std::fgets(line, sizeof line, f);
    if (!std::fgets(line, sizeof line, f)) {
      valid = false;
      break;
    }
    ++frames;
  }
  std::fclose(f);
  return frames;
}

TEST_F(Kn3BadInput, LongLinesCountLikeLineReads) {
  const std::string head = "KIN3,R5.2\n\n\n 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n";
  // Fills with " 7" and pads with a blank, so odd lengths are met exactly: 1021 is 510 pairs and
  // one blank.
  auto numbers = [](size_t length) {
    std::string s;
    while (s.size() + 2 <= length)
      s += " 7";
    return s + std::string(length - s.size(), ' ');
  };
  // The lengths lie around one and two full reads of 1023 characters, where the newline falls just
  // inside or outside a read, and 3000 needs a third read.
  for (size_t length : {1021u, 1022u, 1023u, 1024u, 2045u, 2046u, 2047u, 3000u}) {
    for (bool newlineAtEnd : {true, false}) {
      SCOPED_TRACE(std::to_string(length) + (newlineAtEnd ? " with newline" : ""));
      std::string text = head;
      for (int f = 1; f <= 3; ++f)
        text +=
            " " + std::to_string(f) + "\n" + numbers(length) + (f < 3 || newlineAtEnd ? "\n" : "");
      const std::string path = write("long.kn3", text);
      bool valid = true;
      const int expected = referenceFrameCount(path, valid);
      CFLKn3Loader loader;
      std::unique_ptr<CDGenericData> result(loader.fnLoadModel(path.c_str()));
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->fnGetNoOfFrames(), expected);
      EXPECT_EQ(loader.fnValidFrame(), valid ? 1 : -1);
    }
  }
}

TEST_F(Kn3BadInput, LongLinesAndGarbage) {
  const std::string longLine(10u << 20, 'x');
  const std::string model = kn3test::fullModel(2);
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::string garbage(1u << 16, '\0');
  for (char& c : garbage)
    c = static_cast<char>(random());
  const std::string afterHeader = model.substr(kn3test::fullHeader().size());

  struct Row {
    const char* what;
    std::string kn3, companion;
  };
  const Row rows[] = {
      {"10 MB first line", "KIN3,R5.2" + longLine + "\n" + model, ""},
      {"10 MB title line", kn3test::fullHeader() + " 1 " + longLine + "\n" + afterHeader, ""},
      {"10 MB value line", model.substr(0, model.size() - 20) + longLine, ""},
      {"10 MB number", kn3test::fullHeader() + " 1" + std::string(10u << 20, '0') + "\n", ""},
      {"binary garbage", garbage, ""},
      {"garbage after the tag", "KIN3,R5.2\n" + garbage, ""},
      {"garbage after the header", kn3test::fullHeader() + garbage, ""},
      {"garbage companion", model, garbage},
      {"garbage after the companion tag", model, "FEMANI,R5.2\n 3\n" + garbage},
      {"10 MB companion line", model, "FEMANI,R5.2" + longLine + "\n 3\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string kn3 = write("g.kn3", row.kn3);
    // A row with a companion is loaded through g.fai, which leads the loader to g.kn3; the memory
    // limit then counts the bytes of both files.
    std::string path = kn3;
    if (!row.companion.empty())
      path = write("g.fai", row.companion);
    const int error = loadAll(path, row.kn3.size() + row.companion.size());
    EXPECT_TRUE(error == 0 || error == 1107) << error;
  }
}
