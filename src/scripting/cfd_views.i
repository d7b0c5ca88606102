// Addresses and counts the pypostdata package needs for numpy views of the gas-flow
// meshes generated per frame and of the airbag chambers; scripts use the package's views.
//
// Counts are taken from the arrays themselves, so a view never reaches past what the
// library holds, whatever the stored counts say.

%{
#include <algorithm>
#include <cstdint>

namespace {
const postdata::CfdFrameData_t* fnCfdFrame(postdata::CADFeGasflowColl* pudColl, int iFrame) {
  return pudColl ? pudColl->frameData(iFrame) : nullptr;
}
} // namespace
%}

%inline %{
// Values per element record of a generated mesh: 8 node indices, then the cell index.
unsigned int view_cfd_record_width() { return 9; }
// Records per chunk of the generated element list (each chunk is contiguous).
unsigned int view_cfd_chunk_records() {
  return static_cast<unsigned int>(postdata::detail::ChunkedRecords<unsigned int, 9>::kChunk);
}
// Generated elements of a frame backed by records (no generation here).
unsigned int view_cfd_elements(postdata::CADFeGasflowColl* pudColl, int iFrame) {
  const postdata::CfdFrameData_t* p = fnCfdFrame(pudColl, iFrame);
  if (!p) {
    return 0;
  }
  return static_cast<unsigned int>(std::min<size_t>(p->uiGenElements, p->udElements.size()));
}
// Address of the first record of chunk iChunk of the frame's elements, 0 past the last.
unsigned long long view_cfd_element_chunk(postdata::CADFeGasflowColl* pudColl, int iFrame,
                                          unsigned int uiChunk) {
  const postdata::CfdFrameData_t* p = fnCfdFrame(pudColl, iFrame);
  const size_t uiFirst = static_cast<size_t>(uiChunk) * view_cfd_chunk_records();
  if (!p || uiFirst >= p->udElements.size()) {
    return 0;
  }
  return reinterpret_cast<std::uintptr_t>(p->udElements.at(uiFirst));
}
// Generated nodes of a frame backed by coordinates (no generation here).
unsigned int view_cfd_nodes(postdata::CADFeGasflowColl* pudColl, int iFrame) {
  const postdata::CfdFrameData_t* p = fnCfdFrame(pudColl, iFrame);
  if (!p) {
    return 0;
  }
  const size_t uiBacked = p->vfNodeCoordinates.size() / 3;
  return static_cast<unsigned int>(std::min<size_t>(p->uiGenNodes, uiBacked));
}
unsigned long long view_cfd_node_coordinates(postdata::CADFeGasflowColl* pudColl, int iFrame) {
  const postdata::CfdFrameData_t* p = fnCfdFrame(pudColl, iFrame);
  return p && !p->vfNodeCoordinates.empty()
             ? reinterpret_cast<std::uintptr_t>(p->vfNodeCoordinates.data())
             : 0;
}
// Stored cell values of a frame: the float count and the address (cell-major).
unsigned long long view_cfd_cell_value_floats(postdata::CADFeGasflowColl* pudColl, int iFrame) {
  const postdata::CfdFrameData_t* p = fnCfdFrame(pudColl, iFrame);
  return p ? p->vfCellValues.size() : 0;
}
unsigned long long view_cfd_cell_values(postdata::CADFeGasflowColl* pudColl, int iFrame) {
  const postdata::CfdFrameData_t* p = fnCfdFrame(pudColl, iFrame);
  return p && !p->vfCellValues.empty() ? reinterpret_cast<std::uintptr_t>(p->vfCellValues.data())
                                       : 0;
}
// An airbag chamber: nodes whose coordinates lie in the animation frames, parts below it.
bool view_is_chamber(postdata::CADGeneric* pudEntity) {
  return dynamic_cast<postdata::CADFeAirBagColl*>(pudEntity) != nullptr;
}
unsigned int view_chamber_node_count(postdata::CADGeneric* pudEntity) {
  auto* pudChamber = dynamic_cast<postdata::CADFeAirBagColl*>(pudEntity);
  return pudChamber ? pudChamber->fnGetNoOfNodes() : 0;
}
unsigned long long view_chamber_node_ids(postdata::CADGeneric* pudEntity) {
  auto* pudChamber = dynamic_cast<postdata::CADFeAirBagColl*>(pudEntity);
  return pudChamber ? reinterpret_cast<std::uintptr_t>(pudChamber->fnGetNodeIdPointer()) : 0;
}
// Address of the chamber's coordinates in the animation's current frame, 0 when the frame
// does not hold all of them.
unsigned long long view_chamber_nodes(postdata::CDAnimationData* pudAnimation,
                                      postdata::CADGeneric* pudEntity) {
  auto* pudChamber = dynamic_cast<postdata::CADFeAirBagColl*>(pudEntity);
  if (!pudAnimation || !pudChamber || pudChamber->fnGetNoOfNodes() == 0) {
    return 0;
  }
  postdata::CFrame& rudFrame = pudAnimation->fnGetCurrentFrame();
  const unsigned long long ullEnd =
      pudChamber->fnGetOffset() + 3ull * pudChamber->fnGetNoOfNodes();
  if (ullEnd > rudFrame.fnGetSize()) {
    return 0;
  }
  return reinterpret_cast<std::uintptr_t>(rudFrame.fnGetData(pudChamber->fnGetOffset()));
}
%}
