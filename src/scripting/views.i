// Addresses and counts the pypostdata package needs to make numpy views of the
// library's memory; scripts use the package's views rather than these.

%{
#include <cstdint>

#include "result_model/curve_ranges.h"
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

%inline %{
// Streaming frames of an animation result (see CDAnimationData::fnSetStreamFrames); the
// package holds a frame while a view of it is alive.
void view_stream_frames(postdata::CDAnimationData* pudAnim, bool bStream) {
  if (pudAnim)
    pudAnim->fnSetStreamFrames(bStream);
}
void view_hold_frame(postdata::CDAnimationData* pudAnim, int iFrame, bool bHold) {
  if (pudAnim && bHold)
    pudAnim->fnHoldFrame(iFrame);
  else if (pudAnim)
    pudAnim->fnLetGoFrame(iFrame);
}
bool view_frame_released(postdata::CDAnimationData* pudAnim, int iFrame) {
  return pudAnim && pudAnim->fnIsFrameReleased(iFrame);
}
%}

%inline %{
// The smallest and largest y of every curve of a curve result as a list [min, max, ...]
// in group, signal and curve order (NaN for a curve holding a NaN and for an empty one;
// of 0 and -0 either); empty for any other result. Scanned without the interpreter's lock.
PyObject* view_value_ranges(postdata::CDGenericData* pudData) {
  postdata::CDPlotData* pudPlot = dynamic_cast<postdata::CDPlotData*>(pudData);
  std::vector<double> vdRanges;
  if (pudPlot) {
    const PypostdataWithoutGil withoutGil;
    vdRanges = postdata::curveValueRanges(*pudPlot);
  }
  PyObject* pList = PyList_New(static_cast<Py_ssize_t>(vdRanges.size()));
  for (size_t i = 0; pList && i < vdRanges.size(); ++i) {
    PyObject* pValue = PyFloat_FromDouble(vdRanges[i]);
    if (!pValue) {
      Py_DECREF(pList);
      return nullptr;
    }
    PyList_SET_ITEM(pList, static_cast<Py_ssize_t>(i), pValue);
  }
  return pList;
}
%}
