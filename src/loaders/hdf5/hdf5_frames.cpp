// Frame reading of HDF5 animation files: one root group TIME_n per frame, mirroring
// the model tree.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/text_split.h"
#include "io/usable_cores.h"
#include "loaders/hdf5/hdf5_reader.h"
#include "result_model/animation_data.h"
#include "result_model/entity.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"

namespace postdatareader {
namespace hdf5 {

using postdata::CADEntityCollection;
using postdata::CADFeModelColl;
using postdata::CADFePartColl;
using postdata::CADGeneric;
using postdata::CADGeometryED;
using postdata::CADSystemColl;
using postdata::SystemCounts;

namespace {

#if defined(__SSE2__)
// Four nodes in three registers: a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3.
template <bool kStream> void storeXyz4(const float* x, const float* y, const float* z, float* out) {
  const __m128 a = _mm_loadu_ps(x);
  const __m128 b = _mm_loadu_ps(y);
  const __m128 c = _mm_loadu_ps(z);
  const __m128 ab01 = _mm_unpacklo_ps(a, b); // a0 b0 a1 b1
  const __m128 ab23 = _mm_unpackhi_ps(a, b); // a2 b2 a3 b3
  const __m128 v0 = _mm_shuffle_ps(ab01, _mm_shuffle_ps(c, ab01, _MM_SHUFFLE(2, 2, 0, 0)),
                                   _MM_SHUFFLE(2, 0, 1, 0));
  const __m128 v1 = _mm_shuffle_ps(_mm_shuffle_ps(ab01, c, _MM_SHUFFLE(1, 1, 3, 3)), ab23,
                                   _MM_SHUFFLE(1, 0, 2, 0));
  const __m128 v2 =
      _mm_shuffle_ps(_mm_shuffle_ps(c, ab23, _MM_SHUFFLE(2, 2, 2, 2)),
                     _mm_shuffle_ps(ab23, c, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
  if (kStream) {
    _mm_stream_ps(out, v0);
    _mm_stream_ps(out + 4, v1);
    _mm_stream_ps(out + 8, v2);
  } else {
    _mm_storeu_ps(out, v0);
    _mm_storeu_ps(out + 4, v1);
    _mm_storeu_ps(out + 8, v2);
  }
}
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define POSTDATA_XYZ_AVX2 1
// Eight nodes a step where the processor has AVX2 (chosen at run time); answers the
// nodes done.
__attribute__((target("avx2"))) size_t interleaveXyzAvx2(const float* x, const float* y,
                                                         const float* z, size_t n, float* out) {
  const __m256i px = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5); // x0 x3 x6 x1 x4 x7 x2 x5
  const __m256i py = _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2); // y5 y0 y3 y6 y1 y4 y7 y2
  const __m256i pz = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7); // z2 z5 z0 z3 z6 z1 z4 z7
  size_t k = 0;
  for (; k + 8 <= n; k += 8, out += 24) {
    const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x + k), px);
    const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(y + k), py);
    const __m256 c = _mm256_permutevar8x32_ps(_mm256_loadu_ps(z + k), pz);
    // Lanes 1, 4, 7 (0x92) and 2, 5 (0x24) of each output come from the second and third.
    _mm256_storeu_ps(out, _mm256_blend_ps(_mm256_blend_ps(a, b, 0x92), c, 0x24));
    _mm256_storeu_ps(out + 8, _mm256_blend_ps(_mm256_blend_ps(c, a, 0x92), b, 0x24));
    _mm256_storeu_ps(out + 16, _mm256_blend_ps(_mm256_blend_ps(b, c, 0x92), a, 0x24));
  }
  // SSE code after this one must not pay for dirty upper register halves.
  _mm256_zeroupper();
  return k;
}

bool hasAvx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
#endif

// Node coordinates come as rows x, y, z of n values; a frame stores them node by node.
// Several nodes at a time in registers: the scalar loop costs more than reading the file.
// `bypassCache` for frames larger than a core's cache: stores that skip the cache do not
// first read every line they write.
void interleaveXyz(const float* x, const float* y, const float* z, size_t n, float* out,
                   bool bypassCache = false) {
  size_t k = 0;
#if defined(POSTDATA_XYZ_AVX2)
  if (!bypassCache && hasAvx2()) {
    k = interleaveXyzAvx2(x, y, z, n, out);
    out += 3 * k;
  }
#endif
#if defined(__SSE2__)
  if (bypassCache) {
    // Streaming stores need 16-byte addresses: a node or three before the first.
    for (; k < n && (reinterpret_cast<uintptr_t>(out) & 15) != 0; ++k, out += 3) {
      out[0] = x[k];
      out[1] = y[k];
      out[2] = z[k];
    }
    if ((reinterpret_cast<uintptr_t>(out) & 15) == 0) {
      for (; k + 4 <= n; k += 4, out += 12)
        storeXyz4<true>(x + k, y + k, z + k, out);
      _mm_sfence();
    }
  }
  for (; k + 4 <= n; k += 4, out += 12)
    storeXyz4<false>(x + k, y + k, z + k, out);
#endif
  for (; k < n; ++k, out += 3) {
    out[0] = x[k];
    out[1] = y[k];
    out[2] = z[k];
  }
}

// Streamed frames of at least this many nodes (6 MB) are written past the cache: their
// storage is the frame released before, and stores that skip the cache do not first
// read every line they write. A frame of fresh memory is written through the cache,
// which holds each page just cleared for it: written past it, 1,000,000-node frames
// read all at once took 2.2x as long.
constexpr hsize_t kLargeFrameNodes = hsize_t(1) << 19;
// Columns of a slice read straight from the file: the three rows stay in a core's
// cache until they are interleaved.
constexpr hsize_t kDirectColumns = 65536;

// Reads the three rows of the first `columns` columns of a (3, n) float matrix stored
// as one plain run straight from the file, slice by slice, and interleaves them into
// out: one pass less than the library's read into a block. False when the matrix is
// stored otherwise (nothing is read then); `done` is the columns written, all of them
// unless a read failed.
bool readXyzDirect(int fd, unsigned long long fileBytes, const Matrix& coordinates, hsize_t columns,
                   bool bypassCache, std::vector<float>& buffer, float* out, hsize_t& done) {
  unsigned long long offset = 0;
  if (coordinates.rows() != 3 || !coordinates.plainFloatStorage(offset))
    return false;
  // Storage the file cannot hold is left to the library, which reports it.
  const hsize_t stored = coordinates.columns();
  if (stored > fileBytes / (3 * sizeof(float)) || offset > fileBytes - 3 * sizeof(float) * stored)
    return false;
  postdata::io::SplitSource source;
  source.fd = fd;
  source.size = fileBytes;
  if (!source.usable())
    return false;
  const hsize_t width = std::min(kDirectColumns, columns);
  // The frames written past the cache (streamed, into the storage of a released one) are
  // read by two threads, a half each; two threads faulting in fresh pages side by side
  // took longer than one.
  const bool halves = bypassCache && postdata::io::usableCores() > 1;
  const size_t blockFloats = static_cast<size_t>(3 * width);
  if (buffer.size() < (halves ? 2 : 1) * blockFloats)
    buffer.resize((halves ? 2 : 1) * blockFloats);
  // Columns [from, to) through block; the columns written from `from` on.
  const auto readRange = [&](hsize_t from, hsize_t to, float* block) -> hsize_t {
    for (hsize_t at = from; at < to; at += width) {
      const hsize_t n = std::min(width, to - at);
      for (hsize_t r = 0; r < 3; ++r)
        if (!source.readAt(offset + (r * stored + at) * sizeof(float),
                           reinterpret_cast<char*>(block + r * n),
                           static_cast<size_t>(n * sizeof(float))))
          return at - from;
      interleaveXyz(block, block + n, block + 2 * n, static_cast<size_t>(n), out + 3 * at,
                    bypassCache);
    }
    return to - from;
  };
  if (!halves) {
    done = readRange(0, columns, buffer.data());
    return true;
  }
  // A large frame in two halves side by side: one core copying out of the page cache and
  // interleaving leaves the memory far from busy.
  const hsize_t half = columns / 2 / width * width;
  hsize_t second = 0;
  std::thread helper;
  try {
    helper = std::thread([&] { second = readRange(half, columns, buffer.data() + blockFloats); });
  } catch (const std::system_error&) {
    done = readRange(0, columns, buffer.data()); // no thread to be had: one after the other
    return true;
  }
  const hsize_t first = readRange(0, half, buffer.data());
  helper.join();
  // As a read from the front: the columns before the first that failed, and nothing
  // written after them.
  if (first < half)
    std::fill(out + 3 * half, out + 3 * (half + second), 0.0f);
  done = first < half ? first : half + second;
  return true;
}

// Rigid-body datasets of a system frame, in the order of the model's kinds. A null
// dataset marks the segment kinds, which have groups of their own.
struct RigidFrameKind {
  int SystemCounts::*count;
  unsigned int type;
  unsigned int subType; // 0: any sub-type of the type
  const char* dataset;
  unsigned int rows;
};

const RigidFrameKind kRigidFrameKinds[] = {
    {&SystemCounts::iBodies, 1, 1, "BODY_POS_ORI", 7},
    {&SystemCounts::iCardanRestraints, 8, 68, "CARDAN_POS_ORI", 10},
    {&SystemCounts::iPointRestraints, 8, 72, "POINT_POS_ORI", 10},
    {&SystemCounts::iFlexTorRestraints, 8, 69, "FLEX_TOR_POS_ORI", 10},
    {&SystemCounts::iKelvinRestraints, 8, 70, "KELVIN_POS", 6},
    {&SystemCounts::iMaxwellRestraints, 8, 71, "MAXWELL_POS", 6},
    {&SystemCounts::iBelts, 8, 67, nullptr, 6},
    {&SystemCounts::iAccelerometers, 6, 26, "ACCELEROMETER_POS_ORI", 7},
    {&SystemCounts::iJoints, 7, 0, "JOINT_COOR_SYSTEM", 14},
    {&SystemCounts::iEllipsoids, 5, 25, "ELLIPSOID_POS_ORI", 7},
    {&SystemCounts::iCylinders, 5, 22, "CYLINDER_POS_ORI", 7},
    {&SystemCounts::iPlanes, 5, 24, "PLANE_VECTOR", 9},
    {&SystemCounts::iMuscles, 5, 23, nullptr, 7},
    {&SystemCounts::iBodySensors, 9, 73, "SENSOR.BODY_POS_VECTOR", 6},
    {&SystemCounts::iRelBodySensors, 9, 74, "SENSOR.BODY_REL_POS", 6},
    {&SystemCounts::iSurfaceDistSensors, 9, 75, "SENSOR.SURFACE_DIST_POS_VECTOR", 6},
    {&SystemCounts::iMarkers, 2, 2, "MARKER_POS_ORI", 7},
};

// Node contour datasets, in the order a contour string is matched against them.
const char* const kNodeContourDatasets[] = {
    "nodal velocities",      "nodal accelerations",    "nodal internal forces",
    "nodal external forces", "nodal internal torques", "nodal external torques",
    "contact forces",        "contact stresses",
};

// Element contour result names; each is also the name of a part's dataset.
const char* const kResultNames[] = {
    "stress in xx-direction",
    "stress in yy-direction",
    "stress in zz-direction",
    "stress in xy-direction",
    "stress in yz-direction",
    "stress in zx-direction",
    "stress in 1-direction",
    "stress in 2-direction",
    "stress in 3-direction",
    "Von Mises stress",
    "Tresca stress",
    "first damage parameter",
    "second damage parameter",
    "third damage parameter",
    "strain in xx-direction",
    "strain in yy-direction",
    "strain in zz-direction",
    "strain in xy-direction",
    "strain in yz-direction",
    "strain in zx-direction",
    "effective plastic strain",
    "strain in 1-direction",
    "strain in 2-direction",
    "strain in 3-direction",
    "Von Mises strain",
    "Tresca strain",
    "stretch in thread 1-direction",
    "stretch in thread 2-direction",
    "angle between the 2 threads",
    "biaxial stretch state between the 2 threads",
    "nominal stress in thread 1-direction",
    "nominal stress in thread 2-direction",
    "shear stress in the thread 12-plane",
    "biaxial stress state between the 2 threads",
    "nominal strain in thread 1-direction",
    "nominal strain in thread 2-direction",
    "angle change between the 2 threads",
    "biaxial strain state between the 2 threads",
    "pressure absolute",
    "pressure relative",
    "thickness",
};

const char* nodeContourDataset(const std::string& text) {
  for (const char* name : kNodeContourDatasets) {
    const bool stresses = std::strcmp(name, "contact stresses") == 0;
    if (text.find(stresses ? "contact stress" : name) != std::string::npos)
      return name;
  }
  return nullptr;
}

const char* resultName(const char* text) {
  if (text == nullptr)
    return nullptr;
  for (const char* name : kResultNames) {
    if (std::strstr(text, name) != nullptr)
      return name;
  }
  return nullptr;
}

// Children of a holder with the given type (and sub-type, 0 for any), in tree order.
std::vector<CADGeneric*> childrenOfKind(CADEntityCollection& holder, unsigned int type,
                                        unsigned int subType) {
  std::vector<CADGeneric*> children;
  const int count = holder.fnGetNoOfEntities();
  for (int i = 0; i < count; ++i) {
    CADGeneric* child = holder.fnGetEntityData(i);
    if (child != nullptr && child->fnGetDataType() == type &&
        (subType == 0 || child->fnGetDataSubType() == subType))
      children.push_back(child);
  }
  return children;
}

// A contour table (rows of `columns` values) written in place by the reads of its rows,
// each from its first column on; what no read wrote is zeroed at the end, so the table
// reads as one filled with zeros first, without writing every value twice.
class ContourTable {
public:
  ContourTable(size_t rows, size_t columns)
      : m_uiRows(rows), m_uiColumns(columns), m_vuiWritten(rows, 0) {}
  ContourTable(const ContourTable&) = delete;
  ContourTable& operator=(const ContourTable&) = delete;
  ~ContourTable() {
    for (size_t r = 0; m_pfValues != nullptr && r < m_uiRows; ++r)
      std::fill(row(r) + m_vuiWritten[r], row(r) + m_uiColumns, 0.0f);
  }
  // The table's values, once the rest of its room is had; null: nothing is read.
  void place(float* values) { m_pfValues = values; }

  // Matrix::readIntoTable into rows [tableRow, tableRow + rowCount).
  bool read(const Matrix& matrix, hsize_t firstRow, hsize_t rowCount, hsize_t count,
            hsize_t tableRow) {
    if (m_pfValues == nullptr)
      return false;
    if (matrix.readIntoTable(firstRow, rowCount, count, H5T_NATIVE_FLOAT, m_pfValues, m_uiRows,
                             m_uiColumns, tableRow)) {
      written(tableRow, rowCount, count);
      return true;
    }
    if (tableRow > m_uiRows || rowCount > m_uiRows - tableRow || count > m_uiColumns)
      return false; // refused before writing anything
    // A failed read may have written part of its block: the rest is zeroed and the read
    // done again, which writes that part again, so the block holds what it would in a
    // table of zeros.
    for (hsize_t r = tableRow; r < tableRow + rowCount; ++r)
      if (m_vuiWritten[r] < count)
        std::fill(row(r) + m_vuiWritten[r], row(r) + count, 0.0f);
    (void)matrix.readIntoTable(firstRow, rowCount, count, H5T_NATIVE_FLOAT, m_pfValues, m_uiRows,
                               m_uiColumns, tableRow);
    written(tableRow, rowCount, count);
    return false;
  }

private:
  float* row(size_t r) const { return m_pfValues + r * m_uiColumns; }
  void written(hsize_t tableRow, hsize_t rowCount, hsize_t count) {
    for (hsize_t r = tableRow; r < tableRow + rowCount; ++r)
      m_vuiWritten[r] = std::max<size_t>(m_vuiWritten[r], static_cast<size_t>(count));
  }

  float* m_pfValues = nullptr;
  size_t m_uiRows;
  size_t m_uiColumns;
  std::vector<size_t> m_vuiWritten; // columns written from the first on, per row
};

} // namespace

const std::vector<Hdf5Reader::FrameGroupKind> Hdf5Reader::kSystemFrameKinds = {
    {"FE_MODEL", 10, &Hdf5Reader::readFeModelFrame},
    {"WELD", 14, &Hdf5Reader::readWeldFrame},
};

// Parts first; CFD groups join after them, then welds and airbag chambers.
const std::vector<Hdf5Reader::FrameGroupKind> Hdf5Reader::kFeModelFrameKinds = {
    {"PART", 11, &Hdf5Reader::readPartFrame},
    {"CFD_AMR", 11, &Hdf5Reader::readCfdAmrFrameOf, 76},
    {"WELD", 14, &Hdf5Reader::readWeldFrame},
    {"AIRBAG_CHAMBER", 17, &Hdf5Reader::readAirbagChamberFrame},
};

const std::vector<Hdf5Reader::FrameGroupKind> Hdf5Reader::kAirbagChamberFrameKinds = {
    {"INFLATOR", 18, &Hdf5Reader::readInflatorFrame},
};

const std::vector<Hdf5Reader::FrameGroupKind> Hdf5Reader::kInflatorFrameKinds = {
    {"JET", 12, &Hdf5Reader::readJetFrame},
};

// Gas-flow systems: the gas-flow chamber reader joins with its "FE_MODEL" entry
// (data type 0 there: group j is child j - 1).
const std::vector<Hdf5Reader::FrameGroupKind> Hdf5Reader::kGasFlowSystemFrameKinds = {
    {"FE_MODEL", 0, &Hdf5Reader::readGasFlowFeModelFrame},
};

// Chamber k of a gas-flow FE model is its child k - 1.
const std::vector<Hdf5Reader::FrameGroupKind> Hdf5Reader::kGasFlowFeModelFrameKinds = {
    {"AIRBAG_CHAMBER", 0, &Hdf5Reader::readGasFlowChamberFrame},
};

void Hdf5Reader::visitFrameGroups(hid_t group, CADEntityCollection& holder,
                                  const std::vector<FrameGroupKind>& kinds) {
  const int children = holder.fnGetNoOfEntities();
  for (const FrameGroupKind& kind : kinds) {
    if (kind.childDataSubType != 0) {
      std::vector<CADGeneric*> matching;
      for (int i = 0; i < children; ++i) {
        CADGeneric* entity = holder.fnGetEntityData(i);
        if (entity != nullptr && entity->fnGetDataType() == kind.childDataType &&
            entity->fnGetDataSubType() == kind.childDataSubType)
          matching.push_back(entity);
      }
      visitNumbered(group, kind.word, static_cast<long long>(matching.size()),
                    [&](hid_t child, long long number) {
                      (this->*kind.read)(child, *matching[static_cast<size_t>(number - 1)]);
                    });
      continue;
    }
    const int first =
        kind.childDataType == 0 ? 0 : holder.fnFirstIndexEntityDataType(kind.childDataType);
    if (first < 0)
      continue;
    visitNumbered(group, kind.word, children, [&](hid_t child, long long number) {
      const long long index = first + number - 1;
      if (index >= children)
        return;
      CADGeneric* entity = holder.fnGetEntityData(static_cast<int>(index));
      if (entity != nullptr &&
          (kind.childDataType == 0 || entity->fnGetDataType() == kind.childDataType))
        (this->*kind.read)(child, *entity);
    });
  }
}

float* Hdf5Reader::frameAt(unsigned int offset, unsigned int count, bool writesAll) {
  if (m_pfFrame == nullptr || offset > m_uiFrameFloats || count > m_uiFrameFloats - offset)
    return nullptr;
  if (m_bFrameUnfilled && count > 0)
    claimFrame(offset, offset + count, !writesAll);
  return m_pfFrame + offset;
}

void Hdf5Reader::claimFrame(unsigned int begin, unsigned int end, bool zeroGaps) {
  // Claimed ranges that overlap or touch [begin, end) merge into one.
  auto it = m_mapClaimed.upper_bound(begin);
  if (it != m_mapClaimed.begin() && std::prev(it)->second >= begin)
    --it;
  unsigned int cursor = begin;
  unsigned int first = begin;
  unsigned int last = end;
  while (it != m_mapClaimed.end() && it->first <= end) {
    if (zeroGaps && it->first > cursor)
      std::fill(m_pfFrame + cursor, m_pfFrame + it->first, 0.0f);
    cursor = std::max(cursor, it->second);
    first = std::min(first, it->first);
    last = std::max(last, it->second);
    it = m_mapClaimed.erase(it);
  }
  if (zeroGaps && cursor < end)
    std::fill(m_pfFrame + cursor, m_pfFrame + end, 0.0f);
  m_mapClaimed.emplace(first, last);
}

void Hdf5Reader::zeroUnclaimed() noexcept {
  if (!m_bFrameUnfilled || m_pfFrame == nullptr)
    return;
  unsigned int cursor = 0;
  for (const auto& range : m_mapClaimed) {
    std::fill(m_pfFrame + cursor, m_pfFrame + range.first, 0.0f);
    cursor = range.second;
  }
  std::fill(m_pfFrame + cursor, m_pfFrame + m_uiFrameFloats, 0.0f);
}

bool Hdf5Reader::storeColumns(hid_t group, const char* dataset, unsigned int rows,
                              const std::vector<CADGeneric*>& entities) {
  Matrix matrix;
  if (entities.empty() || !matrix.open(group, dataset))
    return true;
  const hsize_t rowCount = std::min<hsize_t>(rows, matrix.rows());
  const hsize_t columns = std::min<hsize_t>(matrix.columns(), entities.size());
  const bool ok = matrix.forEachSlice<float>(
      rowCount, columns, H5T_NATIVE_FLOAT, m_vfSlice,
      [&](hsize_t first, hsize_t n, const float* block) {
        for (hsize_t k = 0; k < n; ++k) {
          CADGeneric* entity = entities[first + k];
          const unsigned int size =
              postdata::fnFloatsPerFrame(entity->fnGetDataType(), entity->fnGetDataSubType());
          const unsigned int stored = std::min<unsigned int>(size, rowCount);
          float* target = frameAt(entity->fnGetOffset(), stored);
          if (target == nullptr)
            continue;
          for (unsigned int r = 0; r < stored; ++r)
            target[r] = block[r * n + k];
        }
      });
  if (!ok)
    m_bFrameReadFailed = true;
  return ok;
}

std::vector<int> Hdf5Reader::firstRow(hid_t group, const char* dataset, size_t limit) {
  Matrix matrix;
  if (!matrix.open(group, dataset) || matrix.rows() == 0)
    return {};
  const hsize_t columns = std::min<hsize_t>(matrix.columns(), limit);
  std::vector<int> values(static_cast<size_t>(columns));
  if (!matrix.read(1, 0, columns, H5T_NATIVE_INT, values.data())) {
    m_bFrameReadFailed = true;
    return {};
  }
  return values;
}

int Hdf5Reader::readNextFrame() {
  if (m_bFramesStopped || (m_kind != FileKind::Animation && m_kind != FileKind::CfdAmr &&
                           m_kind != FileKind::GasFlow)) {
    m_iCurrentFrame = -1;
    return -1;
  }
  const int number = m_iCurrentFrame + 1;
  Handle time = openGroup(m_file.get(), numberedName("TIME", number));
  if (!time || m_pudAnimation == nullptr) {
    m_iCurrentFrame = -1;
    return -1;
  }
  m_iCurrentFrame = number;
  m_bFrameReadFailed = false;

  // Read straight into the stored frame, let go of however the reading ends; values a
  // frame does not give are 0 rather than an earlier frame's.
  struct FrameInHand {
    Hdf5Reader& reader;
    ~FrameInHand() {
      reader.zeroUnclaimed();
      reader.m_pfFrame = nullptr;
      reader.m_uiFrameFloats = 0;
      reader.m_bFrameUnfilled = false;
      reader.m_mapClaimed.clear();
    }
  } inHand{*this};
  m_bFrameUnfilled = m_kind == FileKind::Animation;
  m_pfFrame = m_bFrameUnfilled ? m_pudAnimation->fnAddFrameStorageUnfilled()
                               : m_pudAnimation->fnAddFrameStorage();
  m_uiFrameFloats = m_pfFrame != nullptr ? m_pudAnimation->fnGetFrameSize() : 0;
  // After the storage: a frame that finds no memory leaves no time behind either.
  float seconds = 0.0f;
  readFloatAttribute(time.get(), "TIME", seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(seconds));
  m_pudAnimation->fnAddTimeInfo(text, number);
  if (m_kind == FileKind::GasFlow)
    readGasFlowFrame(time.get());
  else
    readAnimationFrame(time.get());
  return number;
}

void Hdf5Reader::readAnimationFrame(hid_t time) {
  readSystemFrame(time, 0);
  visitNumbered(time, "SYSTEM", [&](hid_t group, long long number) {
    readSystemFrame(group, static_cast<int>(number));
  });
}

void Hdf5Reader::readGasFlowFrame(hid_t time) {
  visitNumbered(time, "SYSTEM", [&](hid_t group, long long number) {
    auto* system = dynamic_cast<CADSystemColl*>(
        m_pudAnimation->fnGetGenericEntity(static_cast<int>(number - 1)));
    if (system != nullptr)
      visitFrameGroups(group, *system, kGasFlowSystemFrameKinds);
  });
}

void Hdf5Reader::readSystemFrame(hid_t group, int index) {
  auto* system = dynamic_cast<CADSystemColl*>(m_pudAnimation->fnGetGenericEntity(index));
  if (system == nullptr)
    return;
  const SystemCounts* counts = system->fnGetSystemCounts();
  if (counts != nullptr && counts->iTotal != 0) {
    const SegmentRecord& segments = m_mapSegments[system];
    for (const RigidFrameKind& kind : kRigidFrameKinds) {
      if (counts->*(kind.count) == 0)
        continue;
      const std::vector<CADGeneric*> entities = childrenOfKind(*system, kind.type, kind.subType);
      if (kind.dataset != nullptr)
        storeColumns(group, kind.dataset, kind.rows, entities);
      else if (kind.subType == 67)
        readSegmentFrames(group, *system, "BELT", entities, segments.belts, "SEGMENTS", nullptr,
                          kind.rows);
      else
        readSegmentFrames(group, *system, "MUSCLE", entities, segments.muscles, "SEGMENTS",
                          "SEGMENTS_DIAM", kind.rows);
    }
  }
  if (index != 0)
    visitFrameGroups(group, *system, {kSystemFrameKinds[0]});
  visitFrameGroups(group, *system, {kSystemFrameKinds[1]});
}

void Hdf5Reader::readSegmentFrames(hid_t group, CADSystemColl& system, const char* kind,
                                   const std::vector<CADGeneric*>& entities,
                                   const std::vector<size_t>& segments, const char* dataset,
                                   const char* fallback, unsigned int rows) {
  visitNumbered(group, kind, system.fnGetNoOfEntities(), [&](hid_t child, long long number) {
    const size_t groupIndex = static_cast<size_t>(number - 1);
    if (groupIndex >= segments.size())
      return;
    size_t first = 0;
    for (size_t i = 0; i < groupIndex; ++i)
      first += segments[i];
    if (first >= entities.size())
      return;
    const size_t count = std::min(segments[groupIndex], entities.size() - first);
    const std::vector<CADGeneric*> range(entities.begin() + static_cast<long>(first),
                                         entities.begin() + static_cast<long>(first + count));
    const char* name = dataset;
    if (fallback != nullptr && !hasDataset(child, dataset))
      name = fallback;
    storeColumns(child, name, rows, range);
  });
}

void Hdf5Reader::readFeModelFrame(hid_t group, CADGeneric& entity) {
  auto* model = dynamic_cast<CADFeModelColl*>(&entity);
  if (model == nullptr)
    return;
  const unsigned int nodes = static_cast<unsigned int>(model->fnGetNoOfNodes());
  Matrix coordinates;
  if (nodes > 0 && coordinates.open(group, "COORDINATES")) {
    const hsize_t rows = std::min<hsize_t>(3, coordinates.rows());
    const hsize_t columns = std::min<hsize_t>(coordinates.columns(), nodes);
    // Three rows for every node write the whole range.
    const bool whole = rows == 3 && columns == nodes;
    float* base = frameAt(model->fnGetOffset(), 3 * nodes, whole);
    hsize_t done = 0;
    bool ok = true;
    const bool bypassCache = m_pudAnimation->fnGetStreamFrames() && columns >= kLargeFrameNodes;
    if (base != nullptr && rows == 3 &&
        readXyzDirect(m_iFileDescriptor, m_ullFileSize, coordinates, columns, bypassCache,
                      m_vfSlice, base, done))
      ok = done == columns;
    else if (base != nullptr)
      ok = coordinates.forEachSlice<float>(rows, columns, H5T_NATIVE_FLOAT, m_vfSlice,
                                           [&](hsize_t first, hsize_t n, const float* block) {
                                             done = first + n;
                                             float* out = base + 3 * first;
                                             if (rows == 3) {
                                               interleaveXyz(block, block + n, block + 2 * n,
                                                             static_cast<size_t>(n), out,
                                                             bypassCache);
                                             } else {
                                               for (hsize_t k = 0; k < n; ++k)
                                                 for (hsize_t r = 0; r < rows; ++r)
                                                   out[3 * k + r] = block[r * n + k];
                                             }
                                           });
    if (!ok) {
      m_bFrameReadFailed = true;
      if (whole)
        std::fill(base + 3 * done, base + 3 * static_cast<size_t>(nodes), 0.0f);
    }
  }
  readNodeContours(group, *model);

  const std::vector<CADGeneric*> straps = childrenOfKind(*model, 13, 13);
  storeColumns(group, "STRAP_POS", 6, straps);
  const std::vector<int> failures = firstRow(group, "STRAP_FAILURE", straps.size());
  for (size_t s = 0; s < failures.size(); ++s) {
    // Column s belongs to child s: the straps are the model's first children.
    auto* strap =
        dynamic_cast<postdata::CADFailureED*>(model->fnGetEntityData(static_cast<int>(s)));
    if (strap != nullptr && strap->fnGetDataType() == 13)
      strap->fnSetFailureStatus(m_iCurrentFrame - 1, failures[s] == 4);
  }
  visitFrameGroups(group, *model, kFeModelFrameKinds);
  storeColumns(group, "JOINT_COOR_SYSTEM", 14, childrenOfKind(*model, 7, 0));
}

void Hdf5Reader::readNodeContours(hid_t group, CADFeModelColl& model) {
  const size_t nodes = static_cast<size_t>(std::max(model.fnGetNoOfNodes(), 0));
  const size_t strings = static_cast<size_t>(std::max(model.fnGetNoOfNodeContourString(), 0));
  if (nodes == 0 || strings == 0)
    return;
  bool any = false;
  for (const char* name : kNodeContourDatasets)
    any = any || hasDataset(group, name);
  ContourTable table(strings, nodes);
  table.place(model.fnAddNodeContourFrameStorage());
  // Contour string c keeps slot c, so a missing dataset leaves only its own slots at 0.
  for (size_t c = 0; any && c < strings;) {
    const char* text = model.fnGetNodeContourString(static_cast<int>(c));
    const char* dataset = text != nullptr ? nodeContourDataset(text) : nullptr;
    const size_t span = dataset != nullptr && std::strcmp(dataset, "contact stresses") == 0 ? 9 : 3;
    Matrix matrix;
    if (dataset == nullptr || !matrix.open(group, dataset)) {
      ++c;
      continue;
    }
    const hsize_t rows = std::min<hsize_t>({matrix.rows(), span, strings - c});
    const hsize_t columns = std::min<hsize_t>(matrix.columns(), nodes);
    if (!table.read(matrix, 0, rows, columns, c))
      m_bFrameReadFailed = true;
    c += matrix.rows() == span ? span : 1;
  }
}

void Hdf5Reader::readPartFrame(hid_t group, CADGeneric& entity) {
  auto* part = dynamic_cast<CADFePartColl*>(&entity);
  if (part == nullptr)
    return;
  if (m_iCurrentFrame == 1)
    refineElementContourNames(group, *part);
  readElementContours(group, *part);

  const unsigned int elements = part->fnGetNrOfElements(m_iCurrentFrame - 1);
  Matrix matrix;
  if (matrix.open(group, "FAILED_ELEMENT") && matrix.rows() > 0 && matrix.columns() > 0) {
    std::vector<unsigned int> failed;
    const bool ok = matrix.forEachSlice<int>(
        1, matrix.backedColumns(), H5T_NATIVE_INT, [&](hsize_t, hsize_t n, const int* block) {
          for (hsize_t k = 0; k < n; ++k) {
            // Element numbers count from 1; others
            // name no element of this part.
            if (block[k] >= 1 && static_cast<unsigned int>(block[k]) <= elements)
              failed.push_back(static_cast<unsigned int>(block[k] - 1));
          }
        });
    if (!ok)
      m_bFrameReadFailed = true;
    part->fnSetFailure(m_iCurrentFrame - 1, static_cast<unsigned int>(failed.size()),
                       failed.empty() ? nullptr : failed.data());
  }
}

void Hdf5Reader::refineElementContourNames(hid_t group, CADFePartColl& part) {
  const int loaded = part.fnGetNoOfElementContourString();
  for (int i = 0; i < loaded; ++i) {
    const char* name = resultName(part.fnGetElementContourString(i));
    Matrix matrix;
    if (name == nullptr || !matrix.open(group, name))
      continue;
    if (matrix.rows() == 3) {
      for (const char* layer : {"mid", "inner", "outer"}) {
        std::string text = std::string(name) + " " + layer;
        part.fnAddElementContourString(text.data());
        m_pudAnimation->fnAddElementContourString(text.data());
      }
    } else {
      std::string text = name;
      part.fnAddElementContourString(text.data());
      m_pudAnimation->fnAddElementContourString(text.data());
    }
  }
  for (int i = 0; i < loaded; ++i)
    part.fnRemoveElementContourString(0);
}

void Hdf5Reader::readElementContours(hid_t group, CADFePartColl& part) {
  const size_t elements = part.fnGetNrOfElements(m_iCurrentFrame - 1);
  const size_t strings = static_cast<size_t>(std::max(part.fnGetNoOfElementContourString(), 0));
  if (elements == 0 || strings == 0)
    return;
  // The stored frame holds the first frame's element count; a frame of another count is
  // read into a table of its own (of zeros) first.
  const bool inPlace = elements == part.fnGetNrOfElements(0);
  if (!inPlace)
    m_vfTable.assign(strings * elements, 0.0f);
  ContourTable table(strings, elements);
  table.place(inPlace ? part.fnAddElementContourFrameStorage() : m_vfTable.data());
  for (size_t c = 0; c < strings;) {
    const char* name = resultName(part.fnGetElementContourString(static_cast<int>(c)));
    Matrix matrix;
    if (name == nullptr || !matrix.open(group, name) || matrix.rows() == 0) {
      ++c;
      continue;
    }
    const hsize_t columns = std::min<hsize_t>(matrix.columns(), elements);
    if (matrix.rows() == 3) {
      const hsize_t rows = std::min<hsize_t>(3, strings - c);
      if (!table.read(matrix, 0, rows, columns, c))
        m_bFrameReadFailed = true;
      c += 3;
    } else {
      // One slot for any other row count: its last row is the value.
      if (!table.read(matrix, matrix.rows() - 1, 1, columns, c))
        m_bFrameReadFailed = true;
      c += 1;
    }
  }
  if (!inPlace)
    part.fnAddElementContourFrameData(m_vfTable.data());
}

void Hdf5Reader::readWeldFrame(hid_t group, CADGeneric& entity) {
  auto* welds = dynamic_cast<postdata::CADFeWeldColl*>(&entity);
  if (welds == nullptr)
    return;
  const std::vector<CADGeneric*> entries = childrenOfKind(*welds, 14, 0);
  Matrix position;
  if (position.open(group, "POSITION") && (position.rows() == 6 || position.rows() == 9))
    storeColumns(group, "POSITION", static_cast<unsigned int>(position.rows()), entries);

  Matrix failure;
  if (!failure.open(group, "FAILURE") || (failure.rows() != 1 && failure.rows() != 2))
    return;
  const hsize_t rows = failure.rows();
  const hsize_t columns =
      std::min<hsize_t>(failure.columns(), static_cast<hsize_t>(welds->fnGetNoOfEntities()));
  if (!failure.forEachSlice<int>(
          rows, columns, H5T_NATIVE_INT, [&](hsize_t first, hsize_t n, const int* block) {
            for (hsize_t k = 0; k < n; ++k) {
              const bool failed = block[k] == 1 && (rows == 1 || block[n + k] == 1);
              auto* weld = dynamic_cast<postdata::CADFailureED*>(
                  welds->fnGetEntityData(static_cast<int>(first + k)));
              if (weld != nullptr)
                weld->fnSetFailureStatus(m_iCurrentFrame - 1, failed);
            }
          }))
    m_bFrameReadFailed = true;
}

void Hdf5Reader::readAirbagChamberFrame(hid_t group, CADGeneric& entity) {
  auto* chamber = dynamic_cast<postdata::CADFeAirBagColl*>(&entity);
  if (chamber == nullptr)
    return;
  visitFrameGroups(group, *chamber, kAirbagChamberFrameKinds);
  storeColumns(group, "MARKER_POS_ORI", 7, childrenOfKind(*chamber, 2, 2));
}

void Hdf5Reader::readInflatorFrame(hid_t group, CADGeneric& entity) {
  auto* inflator = dynamic_cast<postdata::CADFeInflatorColl*>(&entity);
  if (inflator != nullptr)
    visitFrameGroups(group, *inflator, kInflatorFrameKinds);
}

void Hdf5Reader::readJetFrame(hid_t group, CADGeneric& entity) {
  auto* jet = dynamic_cast<CADGeometryED*>(&entity);
  if (jet == nullptr)
    return;
  std::vector<float> values(10, 0.0f);
  std::vector<float> dimension;
  if (hasDataset(group, "RADIUS")) {
    const std::vector<float> radius = readFloats(group, "RADIUS", 16);
    dimension.assign(1, radius.empty() ? 0.0f : radius[0]);
  } else if (hasDataset(group, "DIMENSION")) {
    std::vector<float> sizes = readFloats(group, "DIMENSION", 16);
    sizes.resize(5, 0.0f);
    dimension = {sizes[3], sizes[4]};
    std::copy(sizes.begin(), sizes.begin() + 3, values.begin() + 7);
  } else {
    return;
  }
  jet->fnSetDimension(dimension);
  std::vector<float> centre = readFloats(group, "CENTRE_DIR_VEL", 16);
  centre.resize(7, 0.0f);
  std::copy(centre.begin(), centre.begin() + 7, values.begin());
  float* target = frameAt(jet->fnGetOffset(), 10);
  if (target != nullptr)
    std::copy(values.begin(), values.end(), target);
}

} // namespace hdf5
} // namespace postdatareader
