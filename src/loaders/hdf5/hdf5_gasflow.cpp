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

// Equal to the name of kQuantities[0]. Contour names containing it are split into X, Y and Z by
// the model part and filled together by the frame part.
const char* const kVelocity = "velocity vector";

// Quantities of the cells, in the order a contour string is tested against them.
struct Quantity {
  const char* pcName;
  unsigned int uiRows;
};
// Velocity has to stay at index 0: the frame reader takes its values from avfSlice[0] and tests
// the other quantities from index 1. The first match wins, so a name containing both "mass" and
// "density" gets the mass.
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
  auto pudModel =
      std::make_unique<CADFeModelColl>(&system, readTextAttribute(group, "ID").c_str(), 10, 10,
                                       result.fnGetCurrentFrame(), result.fnGetReferenceFrame());
  visitNumbered(group, "AIRBAG_CHAMBER", [&](hid_t chamber, long long) {
    enterGroup(chamber);
    readGasFlowChamber(chamber, *pudModel);
  });
  CADFeModelColl* pudRaw = pudModel.release();
  system.fnAddEntityData(pudRaw);
  pudRaw->fnCreateMap();
}

void Hdf5Reader::readGasFlowChamber(hid_t group, CADEntityCollection& model) {
  postdata::CDAnimationData& result = *m_pudAnimation;
  const std::string strId = readTextAttribute(group, "ID");
  auto* pudChamber = new CADFeAirBagColl(&model, strId.c_str(), 17, 17, result.fnGetCurrentFrame(),
                                         result.fnGetReferenceFrame());
  model.fnAddEntityData(pudChamber);
  auto* pudPart = new CADFePartColl(pudChamber, strId.c_str(), 11, 11, result.fnGetCurrentFrame(),
                                    result.fnGetReferenceFrame());
  pudChamber->fnAddEntityData(pudPart);

  if (hasDataset(group, "NODE_ID")) {
    const std::vector<int> vNodes =
        readIntRow(group, "NODE_ID", entityColumns(group, "NODE_ID", "NODE_ID", 0x7FFFFFFF));
    pudChamber->fnSetNoOfNodes(static_cast<unsigned int>(vNodes.size()));
    for (size_t k = 0; k < vNodes.size(); ++k)
      pudChamber->fnSetNodeId(static_cast<unsigned int>(k), static_cast<unsigned int>(vNodes[k]));
  }
  if (hasDataset(group, "ELEMENT_ID")) {
    const std::vector<int> vIds = readIntRow(
        group, "ELEMENT_ID", entityColumns(group, "ELEMENT_ID", "ELEMENT_ID", 0x7FFFFFFF));
    pudPart->fnSetNrOfElements(static_cast<unsigned int>(vIds.size()));
    pudPart->fnSetElementType(postdata::FE_ELEM_SOLID8);
    pudPart->fnSetNrOfTop(8);
    for (size_t k = 0; k < vIds.size(); ++k)
      pudPart->fnSetElementId(static_cast<unsigned int>(k), static_cast<unsigned int>(vIds[k]));
  }
  Matrix topology;
  const unsigned int uiElements = pudPart->fnGetNrOfElements(0);
  if (uiElements > 0 && topology.open(group, "TOPOLOGY") && topology.rows() >= 8) {
    const hsize_t columns = std::min<hsize_t>(topology.columns(), uiElements);
    unsigned int auiNodes[8];
    // A topology that cannot be read leaves the cells from the failing slice on without
    // nodes; the contour names and maps still follow.
    topology.forEachSlice<int>(
        8, columns, H5T_NATIVE_INT, [&](hsize_t first, hsize_t n, const int* block) {
          for (hsize_t k = 0; k < n; ++k) {
            for (int r = 0; r < 8; ++r)
              auiNodes[r] = static_cast<unsigned int>(block[r * n + k]);
            pudPart->fnSetTopology(static_cast<unsigned int>(first + k), auiNodes);
          }
        });
  }
  const int iContours = readIntAttribute(group, "CONTOUR_INFO");
  if (iContours > 0) {
    for (const std::string& strName :
         readNames(group, "CONTOUR_INFO", static_cast<size_t>(iContours))) {
      std::vector<std::string> vNames;
      if (strName.find(kVelocity) != std::string::npos) {
        for (const char* pcAxis : {"X", "Y", "Z"})
          vNames.push_back(strName + " " + pcAxis);
      } else {
        vNames.push_back(strName);
      }
      for (std::string& strText : vNames) {
        pudPart->fnAddElementContourString(&strText[0]);
        result.fnAddElementContourString(&strText[0]);
      }
    }
  }
  pudPart->fnCreateMap();
  pudChamber->fnCreateMap();
}

void Hdf5Reader::readGasFlowFeModelFrame(hid_t group, CADGeneric& entity) {
  if (auto* pudModel = dynamic_cast<CADFeModelColl*>(&entity))
    visitFrameGroups(group, *pudModel, kGasFlowFeModelFrameKinds);
}

// Stores the coordinates, collects the cell values slice by slice into one array for all contours,
// then hands over the unused cells and the values. A failed read sets m_bFrameReadFailed, and the
// method carries on with what it has.
void Hdf5Reader::readGasFlowChamberFrame(hid_t group, CADGeneric& entity) {
  auto* pudChamber = dynamic_cast<CADFeAirBagColl*>(&entity);
  if (pudChamber == nullptr)
    return;
  const int iFrame = m_iCurrentFrame - 1; // frames are stored under their number - 1
  const unsigned int uiNodes = pudChamber->fnGetNoOfNodes();
  Matrix coordinates;
  if (uiNodes > 0 && coordinates.open(group, "COORDINATES") && coordinates.rows() >= 3) {
    const hsize_t columns = std::min<hsize_t>(coordinates.columns(), uiNodes);
    if (!coordinates.forEachSlice<float>(
            3, columns, H5T_NATIVE_FLOAT, [&](hsize_t first, hsize_t n, const float* block) {
              for (hsize_t k = 0; k < n; ++k) {
                // The offset counts floats, so node index 4 of the chamber starts 12 floats past
                // it. A null from frameAt is skipped by the loop condition below.
                float* p = frameAt(
                    pudChamber->fnGetOffset() + 3 * static_cast<unsigned int>(first + k), 3);
                for (int r = 0; p && r < 3; ++r)
                  p[r] = block[r * n + k];
              }
            }))
      m_bFrameReadFailed = true;
  }
  auto* pudPart = dynamic_cast<CADFePartColl*>(pudChamber->fnGetEntityData(0));
  if (pudPart == nullptr)
    return;
  const size_t C = static_cast<size_t>(std::max(pudPart->fnGetNoOfElementContourString(), 0));
  const size_t E = pudPart->fnGetNrOfElements(iFrame);
  // The value of contour s for cell index e stands at s * E + e; cells that no slice reaches keep
  // 0.
  std::vector<float> vfValues;
  std::vector<unsigned char> vbUsed;
  if (C > 0 && E > 0)
    vfValues.assign(C * E, 0.0f); // std::bad_alloc ends the frame at the load boundary
  if (E >= 1)
    vbUsed.assign(E, 0);

  std::vector<std::string> vstrContours;
  for (size_t s = 0; s < C; ++s)
    vstrContours.emplace_back(pudPart->fnGetElementContourString(static_cast<int>(s)));
  bool abSelected[kQuantityCount] = {};
  for (size_t q = 0; q < kQuantityCount; ++q)
    for (const std::string& strContour : vstrContours)
      abSelected[q] = abSelected[q] || strContour.find(kQuantities[q].pcName) != std::string::npos;

  const int iUsed = readIntAttribute(group, "NR_USED");
  Matrix used;
  if (iUsed > 0 && E > 0 && used.open(group, "USED_ELEMENT") && used.rows() >= 1) {
    Matrix aQuantity[kQuantityCount];
    // A quantity that no contour name asks for is not opened. One that fails to open is replaced
    // by a fresh Matrix, which the slices below treat as zeros.
    for (size_t q = 0; q < kQuantityCount; ++q)
      if (abSelected[q] && !aQuantity[q].open(group, kQuantities[q].pcName))
        aQuantity[q] = Matrix();
    std::vector<float> avfSlice[kQuantityCount];
    if (!used.forEachSlice<int>(
            1, used.columns(), H5T_NATIVE_INT, [&](hsize_t first, hsize_t n, const int* numbers) {
              // Cell numbers count from 1, so number 7 marks index 6, and numbers outside 1 to E
              // are passed over. Marking comes before the test for contours, since the failed list
              // is needed without them too.
              for (hsize_t j = 0; j < n; ++j)
                if (numbers[j] >= 1 && static_cast<size_t>(numbers[j]) <= E)
                  vbUsed[static_cast<size_t>(numbers[j] - 1)] = 1;
              for (size_t q = 0; q < kQuantityCount; ++q) {
                if (!abSelected[q])
                  continue;
                const unsigned int rows = kQuantities[q].uiRows;
                avfSlice[q].assign(rows * n, 0.0f);
                const Matrix& data = aQuantity[q];
                // Testing first against the column count also keeps the unsigned subtraction below
                // from wrapping round.
                if (!data.isOpen() || data.rows() < rows || first >= data.columns())
                  continue; // missing quantity: zeros
                // The quantity's columns run parallel to those of USED_ELEMENT and may end sooner:
                // with first 200, n 100 and 250 columns, m is 50 and the last 50 values stay 0.
                const hsize_t m = std::min<hsize_t>(n, data.columns() - first);
                std::vector<float> block(rows * m);
                if (!data.read(rows, first, m, H5T_NATIVE_FLOAT, block.data())) {
                  m_bFrameReadFailed = true;
                  continue;
                }
                // The source has rows of m values and the target rows of n, so each row is copied
                // on its own; with m 50 and n 100, row 1 moves from 50..99 to 100..149.
                for (unsigned int r = 0; r < rows; ++r)
                  std::copy(block.begin() + r * m, block.begin() + (r + 1) * m,
                            avfSlice[q].begin() + r * n);
              }
              if (vfValues.empty())
                return;
              for (hsize_t j = 0; j < n; ++j) {
                if (numbers[j] < 1 || static_cast<size_t>(numbers[j]) > E)
                  continue; // a cell the chamber does not have
                const size_t e = static_cast<size_t>(numbers[j] - 1);
                for (size_t s = 0; s < C; ++s) {
                  const size_t o = s * E;
                  const std::string& strContour = vstrContours[s];
                  // With E = 10 and the X name at s = 0, cell index 4 fills entries 4, 14 and 24.
                  // Adding 2 to s, plus the loop's own step, passes the Y and Z names; s + 2 < C
                  // keeps the writes inside the array.
                  if (strContour.find(kVelocity) != std::string::npos && s + 2 < C) {
                    for (unsigned int r = 0; r < 3; ++r)
                      vfValues[o + r * E + e] = avfSlice[0][r * n + j];
                    s += 2;
                    continue;
                  }
                  // A match here means abSelected[q] is set too, so avfSlice[q] holds at least n
                  // values. A name that matches nothing keeps its zeros.
                  for (size_t q = 1; q < kQuantityCount; ++q) {
                    if (strContour.find(kQuantities[q].pcName) != std::string::npos) {
                      vfValues[o + e] = avfSlice[q][j];
                      break;
                    }
                  }
                }
              }
            }))
      m_bFrameReadFailed = true;
  }
  if (!vbUsed.empty()) {
    // Indexes from 0, unlike the file's numbers: with five cells of which 2 and 4 are used, the
    // list is 0, 2, 4.
    std::vector<unsigned int> vuiFailed;
    for (size_t e = 0; e < E; ++e)
      if (!vbUsed[e])
        vuiFailed.push_back(static_cast<unsigned int>(e));
    pudPart->fnSetFailure(iFrame, static_cast<unsigned int>(vuiFailed.size()),
                          vuiFailed.empty() ? nullptr : vuiFailed.data());
  }
  if (!vfValues.empty() && iUsed > 0)
    pudPart->fnAddElementContourFrameData(vfValues.data());
}

} // namespace hdf5
} // namespace postdatareader
