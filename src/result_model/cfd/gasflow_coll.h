#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "result_model/cfd/chunked_list.h"
#include "result_model/fe_collections.h"
#include "result_model/large_array.h"

namespace postdata {

namespace detail {
struct CfdGenWork;
struct CfdRun;
} // namespace detail

// Receives one diagnostic line of the mesh generation, without its line break.
using CfdDiagnosticSink = std::function<void(const char* pcLine)>;

// Raw adaptive-mesh data of one loaded frame and the mesh generated from it.
struct CfdFrameData_t {
  std::vector<float> vfRootCell; // 24 floats or none
  unsigned int uiActiveBlocks = 0;
  // The large records of a frame are large arrays: a freed frame's serve the next load's.
  template <typename T> using Records = std::vector<T, CLargeArrayAllocator<T>>;
  Records<int> viBlockData;  // (block number, level) per active block
  Records<float> vfBlockPos; // (x, y, z) per active block
  unsigned int uiFaceLinks = 0;
  Records<int> viFaceLinks; // (A, B, relation, quarter slot, direction) per link
  unsigned int uiCells = 0;
  Records<int> viCellBlocks;   // (cell number in block, block number) per cell
  Records<float> vfCellValues; // contour c of cell k at k * contours + c

  // Generated mesh: element records of 8 node indices and the cell index.
  detail::ChunkedRecords<unsigned int, 9> udElements;
  std::vector<float> vfNodeCoordinates;
  unsigned int uiGenNodes = 0;
  unsigned int uiGenElements = 0;
  bool bGenFailed = false; // generation refused the frame: count queries do not try again
};

// The "CFD AMR" entity: a frame's blocks and cells, shown as a hexahedral FE part whose mesh
// is generated on the first count query of that frame.
class CADFeGasflowColl : public CADFePartColl {
public:
  CADFeGasflowColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                   unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADFeGasflowColl() override;

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame) override;

  void fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY, int iContourIndexZ,
                         float& rMinValue, float& rMaxValue, int iFrameIndex = -1) override;
  float fnGetContourValue(int iFrameIndex, int iContourIndex, int iElementIndex) override;
  unsigned int fnGetNrOfElements(int iFrameIndex) override;
  unsigned int fnGetElementId(unsigned int uiElementIndex) override;
  unsigned int* fnGetTopology(int iFrameIndex, unsigned int uiElementIndex) override;
  virtual float* fnGetNodeCoordinates(int iFrameIndex);
  virtual unsigned int fnGetNrOfNodes(int iFrameIndex);

  void fnSetCLevel(unsigned int uiCLevel) { CLEVEL = uiCLevel; }
  unsigned int fnGetCLevel() const { return CLEVEL; }

  void fnSetRootCell(int iFrame, const float* pfPoints);
  void fnSetNrOfActiveBlocks(int iFrame, unsigned int uiCount);
  void fnSetNrOfFaceLinks(int iFrame, unsigned int uiCount);
  void fnSetNrOfCells(int iFrame, unsigned int uiCount);
  unsigned int fnGetNrOfActiveBlocks(int iFrame);
  unsigned int fnGetNrOfFaceLinks(int iFrame);
  unsigned int fnGetNrOfCells(int iFrame);
  int* fnGetBlockData(int iFrame, unsigned int uiIndex);
  float* fnGetBlockPosition(int iFrame, unsigned int uiIndex);
  int* fnGetFaceLink(int iFrame, unsigned int uiIndex);
  int* fnGetCellBlock(int iFrame, unsigned int uiIndex);
  float fnGetCellValue(int iFrame, unsigned int uiCell, unsigned int uiContour);
  // The frame's cell values, contour c of cell k at k * (number of contour strings) + c;
  // null when the frame has none. For readers that fill a whole frame.
  float* fnGetCellValues(int iFrame);
  // Writes one stored cell value; false when the frame, cell or contour does not exist.
  bool fnSetCellValue(int iFrame, unsigned int uiCell, unsigned int uiContour, float fValue);

  // Builds the frame's hexahedral mesh from its blocks and cells, replacing an earlier one.
  // A frame that cannot be built keeps no elements; the reason goes to the diagnostic sink.
  void fnGenTopology(int iFrame);

  // The frame's stored and generated data, or null when the frame was never loaded; for
  // readers that look at whole arrays (the module's numpy views).
  const CfdFrameData_t* frameData(int iFrame) const {
    auto it = m_mapFrames.find(iFrame);
    return it == m_mapFrames.end() ? nullptr : &it->second;
  }

  // Off (the default): the solver's own mesh, whose element and node counts match its
  // output: cells are subdivided by what lies across their block's faces and edges, and
  // shared nodes are merged one representative deep. On: cells at block corners and edge
  // middles are also subdivided as the blocks beyond need, and shared nodes are merged over
  // any number of blocks, so that blocks meet without hanging faces or doubled nodes.
  // Applies to meshes generated afterwards (fnGenTopology makes a frame's mesh again).
  void setConformingMesh(bool bConforming) { m_bConformingMesh = bConforming; }
  bool conformingMesh() const { return m_bConformingMesh; }

  // Where the generation's diagnostic lines go: standard error unless replaced; an empty
  // function silences them.
  void setDiagnosticSink(CfdDiagnosticSink udSink) { m_udSink = std::move(udSink); }

protected:
  // The frame's stored data, or null when the frame was never loaded.
  CfdFrameData_t* fnFrame(int iFrame);
  CfdFrameData_t& fnFrameEntry(int iFrame) { return m_mapFrames[iFrame]; }
  void fnDiagnostic(const char* pcLine);

  // Cell refinement level inside a block: n = 2^CLEVEL cells along each axis.
  uint32_t CLEVEL = 0;
  std::map<int, CfdFrameData_t> m_mapFrames;
  CfdDiagnosticSink m_udSink;
  bool m_bConformingMesh = false;

private:
  void fnGenBlockBlockGraph(detail::CfdGenWork& work);
  void fnGenBlockTopology(detail::CfdGenWork& work, detail::CfdRun& run);
  void fnGenTopologyEdge(detail::CfdGenWork& work, detail::CfdRun& run, const unsigned int* corners,
                         const int* faces, unsigned int cell);
  void fnGenTopologyPoint(detail::CfdGenWork& work, detail::CfdRun& run,
                          const unsigned int* corners, const int* faces, unsigned int cell);
  void fnMergeBlockInterfaces(detail::CfdGenWork& work);
  void fnAssembleMesh(detail::CfdGenWork& work);
};

// The "CFD RootCell" entity: a frame's root cell as one hexahedron.
class CADFeRootCell : public CADFeGasflowColl {
public:
  CADFeRootCell(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADFeRootCell() override;

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;

  void fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY, int iContourIndexZ,
                         float& rMinValue, float& rMaxValue, int iFrameIndex = -1) override;
  float fnGetContourValue(int iFrameIndex, int iContourIndex, int iElementIndex) override;
  unsigned int fnGetNrOfElements(int iFrameIndex) override;
  unsigned int fnGetElementId(unsigned int uiElementIndex) override;
  unsigned int* fnGetTopology(int iFrameIndex, unsigned int uiElementIndex) override;
  float* fnGetNodeCoordinates(int iFrameIndex) override;
  unsigned int fnGetNrOfNodes(int iFrameIndex) override;

protected:
  unsigned int m_auiRootTopology[8] = {0, 1, 2, 3, 4, 5, 6, 7};
};

} // namespace postdata
