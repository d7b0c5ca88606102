// Addresses and counts the pypostdata package needs to make numpy views of the
// library's memory; scripts use the package's views rather than these.

%{
#include <cstdint>
%}

%inline %{
// Floats per frame of an entity (7 for a body: translation, rotation quaternion).
unsigned int view_entity_floats(postdata::CADEntityData* pudEntity) {
  return pudEntity ? pudEntity->fnGetFrameDataSize() : 0;
}
// Address of the stored node contour frame (contour-major, contours x nodes), 0 if none.
unsigned long long view_node_contour_frame(postdata::CADFeModelColl* pudModel, int iFrameIndex) {
  return pudModel ? reinterpret_cast<std::uintptr_t>(pudModel->contourFrameData(iFrameIndex)) : 0;
}
int view_node_contour_frames(postdata::CADFeModelColl* pudModel) {
  return pudModel ? pudModel->fnGetNoOfContourFrames() : 0;
}
// Address of the stored element contour frame (contours x elements), 0 if none.
unsigned long long view_element_contour_frame(postdata::CADFePartColl* pudPart, int iFrameIndex) {
  return pudPart ? reinterpret_cast<std::uintptr_t>(pudPart->contourFrameData(iFrameIndex)) : 0;
}
// Time unit of a curve result: 0 seconds, 1 milliseconds, -1 none (or not a curve result).
int view_time_unit(postdata::CDGenericData* pudData) {
  postdata::CDPlotData* pudPlot = dynamic_cast<postdata::CDPlotData*>(pudData);
  return pudPlot && pudPlot->hasTimeUnit() ? static_cast<int>(pudPlot->timeUnit()) : -1;
}
int view_element_contour_frames(postdata::CADFePartColl* pudPart) {
  return pudPart ? pudPart->fnGetNoOfContourFrames() : 0;
}
%}
