// Contour companions of a kn3 file ("fai", "cntani"): recognising and reading them.
#include "loaders/kn3/kn3_internal.h"
#include "loaders/kn3/kn3_probe.h"

#include <string>
#include <vector>

namespace postdatareader {

using namespace kn3;

namespace kn3 {

// The extension alone decides the kind, without regard to case and without looking at the file's
// content; fnAppendContour adds a check of the first line.
int companionKindOf(const std::string& path) {
  // A path without a dot is compared whole.
  const std::string ext = postdata::io::hasExtension(path) ? postdata::io::extension(path) : path;
  if (equalsNoCase(ext, "fai"))
    return kFeContours;
  if (equalsNoCase(ext, "cntani"))
    return kContactContours;
  return kNoCompanion;
}

bool isKn3Input(const std::string& path) {
  if (companionKindOf(path) != kNoCompanion)
    return true;
  TextScanner file;
  std::string line;
  return file.open(path) && file.readLine(line, kLineBuffer) &&
         line.find(kKn3Tag) != std::string::npos;
}

} // namespace kn3

// Reads one frame's block from the companion's current position; fnReadFrame has already consumed
// the time that opens it. Node rows of a model come before the rows of its parts, and this order
// must not change because the values carry no labels.
void CFLKn3Loader::fnReadContours() {
  TextScanner& c = *m_pudCompanionFile;
  CADEntityCollection* tree = fnEntities();
  // The collections copy what they are handed, so one table serves every frame.
  std::vector<float>& table = m_vfContourTable;
  std::vector<float> values;
  // A read the companion cannot satisfy ends contour reading for good.
  auto fits = [&](unsigned long long count) {
    // n values need at least n characters and n - 1 separators, so 3 values need 5 bytes. Testing
    // this before the resize keeps an oversized count from causing a huge allocation.
    if (count == 0 || 2 * count - 1 <= bytesLeft(c))
      return true;
    m_iCompanionActive = 0;
    return false;
  };

  for (const FeModelEntry& fe : m_vudFeModels) {
    if (!m_iCompanionActive)
      return;
    auto* model =
        tree ? dynamic_cast<CADFeModelColl*>(tree->fnGetEntityData(fe.iEntityIndex)) : nullptr;
    if (!model)
      continue;

    const long long nodes = model->fnGetNoOfNodes();
    const long long contours = model->fnGetNoOfNodeContourString();
    if (nodes > 0 && contours > 0) {
      // Node rows are padded to whole triples: 7 contours give (7 + 2) / 3 * 3 = 9 values to read,
      // of which the first 7 are kept.
      const long long perNode = (contours + 2) / 3 * 3;
      if (!fits(static_cast<unsigned long long>(nodes * perNode)))
        return;
      table.resize(static_cast<size_t>(nodes * contours));
      values.resize(static_cast<size_t>(perNode));
      for (long long n = 0; n < nodes; ++n) {
        if (readValues(c, values.data(), values.size()) != values.size()) {
          m_iCompanionActive = 0;
          return;
        }
        // The table holds all nodes of one contour before the next: with 4 nodes, contour 1 of
        // node 2 lands at 1 * 4 + 2 = 6.
        for (long long k = 0; k < contours; ++k)
          table[static_cast<size_t>(k * nodes + n)] = values[static_cast<size_t>(k)];
      }
      model->fnAddNodeContourFrameData(table.data());
    }

    for (int p = 0; p < model->fnGetNoOfEntities(); ++p) {
      auto* part = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(p));
      if (!part)
        continue;
      const long long count = part->fnGetNoOfElementContourString();
      const long long elements = part->fnGetNrOfElements(0);
      if (count <= 0 || elements <= 0)
        continue;
      // Zero marks a combination without a known row layout; such a part is passed over and
      // consumes nothing from the companion.
      size_t perElement = 0;
      if ((count == 10 && isMembrane(part->fnGetElemType())) || count == 20)
        perElement = 15;
      else if (count == 11)
        perElement = 12;
      if (perElement == 0)
        continue;
      if (!fits(static_cast<unsigned long long>(elements) * perElement))
        return;
      table.resize(static_cast<size_t>(elements * count));
      float t[15];
      auto at = [&](long long contour, long long e) -> float& {
        return table[static_cast<size_t>(contour * elements + e)];
      };
      for (long long e = 0; e < elements; ++e) {
        if (readValues(c, t, perElement) != perElement) {
          m_iCompanionActive = 0;
          return;
        }
        // Of the 15 values read, the middle five, t[5] to t[9], are dropped.
        if (count == 10) {
          for (int k = 0; k < 5; ++k) {
            at(k, e) = t[k];
            at(5 + k, e) = t[10 + k];
          }
        } else if (count == 20) {
          for (int k = 0; k < 5; ++k) {
            const float outer = t[k], inner = t[5 + k];
            // Each of the first five quantities fills three neighbouring contours as mean, inner,
            // outer: outer 4 and inner 2 are stored as 3, 2, 4.
            at(3LL * k, e) = (outer + inner) * 0.5f;
            at(3LL * k + 1, e) = inner;
            at(3LL * k + 2, e) = outer;
            at(15 + k, e) = t[10 + k];
          }
        } else {
          // The values are reordered to follow the contour list, and t[1] is not stored.
          for (int k = 0; k < 6; ++k)
            at(k, e) = t[3 + k];
          at(6, e) = t[0];
          at(7, e) = t[2];
          for (int k = 0; k < 3; ++k)
            at(8 + k, e) = t[9 + k];
        }
      }
      part->fnAddElementContourFrameData(table.data());
    }
  }
}

// Only checks whether the file can serve as a companion; no contour is loaded. A path of another
// kind answers 1 without being opened, while a companion must open and carry the tag in its first
// line.
int CFLKn3Loader::fnAppendContour(const char* pcStrFile) {
  try {
    if (!pcStrFile)
      return 0;
    const std::string path(pcStrFile);
    if (companionKindOf(path) == kNoCompanion)
      return 1;
    TextScanner file;
    if (!file.open(path))
      return 0;
    std::string first;
    if (!file.readLine(first, kLineBuffer))
      return 0;
    return first.find(kCompanionTag) != std::string::npos ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

} // namespace postdatareader
