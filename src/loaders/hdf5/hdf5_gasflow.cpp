// Gas-flow files: FE models of airbag chambers on a fixed grid of 8-node cells. The model
// part builds chamber, cell part, node and element identifiers, topology and the contour
// names (a velocity name becomes three); each frame appends the chamber's node coordinates
// and stores the quantities of the cells in use, marking the others failed for the frame.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loaders/hdf5/hdf5_reader.h"
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"

namespace postdatareader {
namespace hdf5 {

using postdata::CADEntityCollection;
using postdata::CADFeAirBagColl;
using postdata::CADFeModelColl;
using postdata::CADFePartColl;
using postdata::CADGeneric;

namespace {

const char* const kVelocity = "velocity vector";

// Quantities of the cells, in the order a contour string is tested against them.
struct Quantity {
  const char* name;
  unsigned int rows;
};
const Quantity kQuantities[] = {
    {"velocity vector", 3},
    {"pressure absolute", 1},
    {"temperature absolute", 1},
    {"pressure relative", 1},
    {"temperature relative", 1},
    {"mass", 1},
    {"density", 1},
    {"coverage", 1},
};
constexpr size_t kQuantityCount = sizeof kQuantities / sizeof kQuantities[0];

} // namespace

void Hdf5Reader::readGasFlowFeModel(hid_t group, CADEntityCollection& system) {
  postdata::CDAnimationData& result = *m_pudAnimation;
  auto model =
      std::make_unique<CADFeModelColl>(&system, readTextAttribute(group, "ID").c_str(), 10, 10,
                                       result.fnGetCurrentFrame(), result.fnGetReferenceFrame());
  visitNumbered(group, "AIRBAG_CHAMBER", [&](hid_t chamber, long long) {
    enterGroup(chamber);
    readGasFlowChamber(chamber, *model);
  });
  CADFeModelColl* added = model.release();
  system.fnAddEntityData(added);
  added->fnCreateMap();
}

void Hdf5Reader::readGasFlowChamber(hid_t group, CADEntityCollection& model) {
  postdata::CDAnimationData& result = *m_pudAnimation;
  const std::string id = readTextAttribute(group, "ID");
  auto* chamber = new CADFeAirBagColl(&model, id.c_str(), 17, 17, result.fnGetCurrentFrame(),
                                      result.fnGetReferenceFrame());
  model.fnAddEntityData(chamber);
  auto* part = new CADFePartColl(chamber, id.c_str(), 11, 11, result.fnGetCurrentFrame(),
                                 result.fnGetReferenceFrame());
  chamber->fnAddEntityData(part);

  if (hasDataset(group, "NODE_ID")) {
    const std::vector<int> nodeIds =
        readIntRow(group, "NODE_ID", entityColumns(group, "NODE_ID", "NODE_ID", 0x7FFFFFFF));
    chamber->fnSetNoOfNodes(static_cast<unsigned int>(nodeIds.size()));
    for (size_t k = 0; k < nodeIds.size(); ++k)
      chamber->fnSetNodeId(static_cast<unsigned int>(k), static_cast<unsigned int>(nodeIds[k]));
  }
  if (hasDataset(group, "ELEMENT_ID")) {
    const std::vector<int> elementIds = readIntRow(
        group, "ELEMENT_ID", entityColumns(group, "ELEMENT_ID", "ELEMENT_ID", 0x7FFFFFFF));
    part->fnSetNrOfElements(static_cast<unsigned int>(elementIds.size()));
    part->fnSetElementType(postdata::FE_ELEM_SOLID8);
    part->fnSetNrOfTop(8);
    for (size_t k = 0; k < elementIds.size(); ++k)
      part->fnSetElementId(static_cast<unsigned int>(k), static_cast<unsigned int>(elementIds[k]));
  }
  Matrix topology;
  const unsigned int elements = part->fnGetNrOfElements(0);
  if (elements > 0 && topology.open(group, "TOPOLOGY") && topology.rows() >= 8) {
    const hsize_t columns = std::min<hsize_t>(topology.columns(), elements);
    unsigned int cellNodes[8];
    // A topology that cannot be read leaves the cells from the failing slice on without
    // nodes; the contour names and maps still follow.
    topology.forEachSlice<int>(
        8, columns, H5T_NATIVE_INT, [&](hsize_t first, hsize_t n, const int* block) {
          for (hsize_t k = 0; k < n; ++k) {
            for (int r = 0; r < 8; ++r)
              cellNodes[r] = static_cast<unsigned int>(block[r * n + k]);
            part->fnSetTopology(static_cast<unsigned int>(first + k), cellNodes);
          }
        });
  }
  const int contourCount = readIntAttribute(group, "CONTOUR_INFO");
  if (contourCount > 0) {
    for (const std::string& name :
         readNames(group, "CONTOUR_INFO", static_cast<size_t>(contourCount))) {
      std::vector<std::string> names;
      if (name.find(kVelocity) != std::string::npos) {
        for (const char* axis : {"X", "Y", "Z"})
          names.push_back(name + " " + axis);
      } else {
        names.push_back(name);
      }
      for (std::string& text : names) {
        part->fnAddElementContourString(&text[0]);
        result.fnAddElementContourString(&text[0]);
      }
    }
  }
  part->fnCreateMap();
  chamber->fnCreateMap();
}

void Hdf5Reader::readGasFlowFeModelFrame(hid_t group, CADGeneric& entity) {
  if (auto* model = dynamic_cast<CADFeModelColl*>(&entity))
    visitFrameGroups(group, *model, kGasFlowFeModelFrameKinds);
}

void Hdf5Reader::readGasFlowChamberFrame(hid_t group, CADGeneric& entity) {
  auto* chamber = dynamic_cast<CADFeAirBagColl*>(&entity);
  if (chamber == nullptr)
    return;
  const int frame = m_iCurrentFrame - 1; // frames are stored under their number - 1
  const unsigned int nodeCount = chamber->fnGetNoOfNodes();
  Matrix coordinates;
  if (nodeCount > 0 && coordinates.open(group, "COORDINATES") && coordinates.rows() >= 3) {
    const hsize_t columns = std::min<hsize_t>(coordinates.columns(), nodeCount);
    if (!coordinates.forEachSlice<float>(
            3, columns, H5T_NATIVE_FLOAT, [&](hsize_t first, hsize_t n, const float* block) {
              for (hsize_t k = 0; k < n; ++k) {
                float* p =
                    frameAt(chamber->fnGetOffset() + 3 * static_cast<unsigned int>(first + k), 3);
                for (int r = 0; p && r < 3; ++r)
                  p[r] = block[r * n + k];
              }
            }))
      m_bFrameReadFailed = true;
  }
  auto* part = dynamic_cast<CADFePartColl*>(chamber->fnGetEntityData(0));
  if (part == nullptr)
    return;
  const size_t C = static_cast<size_t>(std::max(part->fnGetNoOfElementContourString(), 0));
  const size_t E = part->fnGetNrOfElements(frame);
  std::vector<float> values;
  std::vector<unsigned char> inUse;
  if (C > 0 && E > 0)
    values.assign(C * E, 0.0f); // std::bad_alloc ends the frame at the load boundary
  if (E >= 1)
    inUse.assign(E, 0);

  std::vector<std::string> contours;
  for (size_t s = 0; s < C; ++s)
    contours.emplace_back(part->fnGetElementContourString(static_cast<int>(s)));
  bool selected[kQuantityCount] = {};
  for (size_t q = 0; q < kQuantityCount; ++q)
    for (const std::string& contour : contours)
      selected[q] = selected[q] || contour.find(kQuantities[q].name) != std::string::npos;

  const int usedCount = readIntAttribute(group, "NR_USED");
  Matrix used;
  if (usedCount > 0 && E > 0 && used.open(group, "USED_ELEMENT") && used.rows() >= 1) {
    Matrix quantities[kQuantityCount];
    for (size_t q = 0; q < kQuantityCount; ++q)
      if (selected[q] && !quantities[q].open(group, kQuantities[q].name))
        quantities[q] = Matrix();
    std::vector<float> slices[kQuantityCount];
    if (!used.forEachSlice<int>(
            1, used.columns(), H5T_NATIVE_INT, [&](hsize_t first, hsize_t n, const int* numbers) {
              for (hsize_t j = 0; j < n; ++j)
                if (numbers[j] >= 1 && static_cast<size_t>(numbers[j]) <= E)
                  inUse[static_cast<size_t>(numbers[j] - 1)] = 1;
              for (size_t q = 0; q < kQuantityCount; ++q) {
                if (!selected[q])
                  continue;
                const unsigned int rows = kQuantities[q].rows;
                slices[q].assign(rows * n, 0.0f);
                const Matrix& data = quantities[q];
                if (!data.isOpen() || data.rows() < rows || first >= data.columns())
                  continue; // missing quantity: zeros
                const hsize_t m = std::min<hsize_t>(n, data.columns() - first);
                std::vector<float> block(rows * m);
                if (!data.read(rows, first, m, H5T_NATIVE_FLOAT, block.data())) {
                  m_bFrameReadFailed = true;
                  continue;
                }
                for (unsigned int r = 0; r < rows; ++r)
                  std::copy(block.begin() + r * m, block.begin() + (r + 1) * m,
                            slices[q].begin() + r * n);
              }
              if (values.empty())
                return;
              for (hsize_t j = 0; j < n; ++j) {
                if (numbers[j] < 1 || static_cast<size_t>(numbers[j]) > E)
                  continue; // a cell the chamber does not have
                const size_t e = static_cast<size_t>(numbers[j] - 1);
                for (size_t s = 0; s < C; ++s) {
                  const size_t o = s * E;
                  const std::string& contour = contours[s];
                  if (contour.find(kVelocity) != std::string::npos && s + 2 < C) {
                    for (unsigned int r = 0; r < 3; ++r)
                      values[o + r * E + e] = slices[0][r * n + j];
                    s += 2;
                    continue;
                  }
                  for (size_t q = 1; q < kQuantityCount; ++q) {
                    if (contour.find(kQuantities[q].name) != std::string::npos) {
                      values[o + e] = slices[q][j];
                      break;
                    }
                  }
                }
              }
            }))
      m_bFrameReadFailed = true;
  }
  if (!inUse.empty()) {
    std::vector<unsigned int> failed;
    for (size_t e = 0; e < E; ++e)
      if (!inUse[e])
        failed.push_back(static_cast<unsigned int>(e));
    part->fnSetFailure(frame, static_cast<unsigned int>(failed.size()),
                       failed.empty() ? nullptr : failed.data());
  }
  if (!values.empty() && usedCount > 0)
    part->fnAddElementContourFrameData(values.data());
}

} // namespace hdf5
} // namespace postdatareader
