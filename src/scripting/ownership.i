// Ownership, lifetime and extent rules that keep scripts from crashing the
// interpreter:
// * an object handed to a container (the fnAdd... operations) is disowned on the
//   way in, and an object a container already holds is refused;
// * delete_... clears the pointer object, and an object deleted through the
//   module is refused afterwards, also through other pointer objects;
// * pointers whose element count is known (module arrays, arrays the library
//   hands out) are bounds-checked when indexed and when passed as input arrays;
// * path arguments accept str, bytes and os.PathLike, names that are not UTF-8
//   included (the file-system encoding with surrogateescape).

%{
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace pypostdata_registry {

// Never destroyed: pointer objects may be collected during interpreter shutdown,
// after static destructors have run.
std::unordered_set<const void*>& held() {
  static auto* s = new std::unordered_set<const void*>;
  return *s;
}
std::unordered_set<const void*>& deleted() {
  static auto* s = new std::unordered_set<const void*>;
  return *s;
}
std::unordered_set<const void*>& arrays() {
  static auto* s = new std::unordered_set<const void*>;
  return *s;
}
// Child -> the container it was read from, for children handed out by lookups.
std::unordered_map<const void*, const void*>& parents() {
  static auto* m = new std::unordered_map<const void*, const void*>;
  return *m;
}
// Start address -> size in bytes of the memory ranges whose length is known.
std::map<const char*, size_t>& extents() {
  static auto* m = new std::map<const char*, size_t>;
  return *m;
}

} // namespace pypostdata_registry

// A pointer the module hands out is a live object, whatever lived there before;
// one it hands out owned (a new object) belongs to no container.
static void pypostdata_revive(const void* p, int owner = 0) {
  if (!p) return;
  pypostdata_registry::deleted().erase(p);
  if (owner & SWIG_POINTER_OWN) {
    pypostdata_registry::held().erase(p);
    pypostdata_registry::parents().erase(p);
  }
}

// Results and copies belong to their caller, not to a container.
static void pypostdata_unhold(const void* p) {
  if (!p) return;
  pypostdata_registry::held().erase(p);
  pypostdata_registry::parents().erase(p);
}

// A child read from a container, remembered with it: once the result it belongs to
// is deleted through the module, the child is refused too.
static void pypostdata_note_child(const void* child, const void* container) {
  if (!child) return;
  pypostdata_registry::held().insert(child);
  pypostdata_registry::parents()[child] = container;
}

// True when p, or a container p was read from, was deleted through the module.
static bool pypostdata_gone(const void* p) {
  auto& deleted = pypostdata_registry::deleted();
  auto& parents = pypostdata_registry::parents();
  for (int depth = 0; p && depth < 64; ++depth) {
    if (deleted.count(p)) return true;
    auto it = parents.find(p);
    if (it == parents.end()) return false;
    p = it->second;
  }
  return false;
}

static void pypostdata_mark_held(const void* p) {
  if (p) pypostdata_registry::held().insert(p);
}

static void pypostdata_note_extent(const void* p, size_t bytes) {
  if (!p) return;
  auto& m = pypostdata_registry::extents();
  const char* start = static_cast<const char*>(p);
  const char* end = start + bytes;
  // Ranges the new one overlaps describe memory that has been reused.
  auto it = m.lower_bound(start);
  if (it != m.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second > start) it = before;
  }
  while (it != m.end() && it->first < end) it = m.erase(it);
  m.emplace(start, bytes);
}

static void pypostdata_drop_extent(const void* p) {
  pypostdata_registry::extents().erase(static_cast<const char*>(p));
}

// Bytes known to be addressable from p on; false when nothing is known about p.
static bool pypostdata_extent_left(const void* p, size_t& left) {
  auto& m = pypostdata_registry::extents();
  const char* q = static_cast<const char*>(p);
  auto it = m.upper_bound(q);
  if (it == m.begin()) return false;
  --it;
  if (q >= it->first + it->second) return false;
  left = static_cast<size_t>(it->first + it->second - q);
  return true;
}

static void pypostdata_index_check(const void* p, size_t index, size_t size) {
  size_t left = 0;
  if (pypostdata_extent_left(p, left) && index >= left / size) {
    throw std::out_of_range("array index out of range");
  }
}

// An input array of known length must hold what the operation reads from it, and an
// array deleted through the module is refused.
static bool pypostdata_check_length(const void* p, size_t count, size_t size, const char* symname,
                                    int argnum) {
  if (p && pypostdata_registry::deleted().count(p)) {
    PyErr_Format(PyExc_ValueError, "in method '%s', argument %d: the array was deleted", symname,
                 argnum);
    return false;
  }
  size_t left = 0;
  if (!p || !pypostdata_extent_left(p, left) || left / size >= count) return true;
  PyErr_Format(PyExc_ValueError,
               "in method '%s', argument %d holds %zu elements, the operation reads %zu",
               symname, argnum, left / size, count);
  return false;
}

// The object argument of every method: refused once deleted through the module,
// and a delete_ of an object a container holds is refused as well.
static bool pypostdata_check_self(const void* p, const char* symname, int argnum) {
  if (pypostdata_gone(p)) {
    PyErr_Format(PyExc_ValueError,
                 pypostdata_registry::deleted().count(p)
                     ? "in method '%s', argument %d: the object was deleted"
                     : "in method '%s', argument %d: the result it belongs to was deleted",
                 symname, argnum);
    return false;
  }
  if (std::strncmp(symname, "delete_", 7) == 0) {
    if (pypostdata_registry::held().count(p)) {
      PyErr_Format(PyExc_ValueError,
                   "in method '%s', argument %d: the object belongs to a container, "
                   "which deletes it",
                   symname, argnum);
      return false;
    }
    if (std::strstr(symname, "Array") && !pypostdata_registry::arrays().count(p)) {
      PyErr_Format(PyExc_ValueError,
                   "in method '%s', argument %d: the array was not allocated by the module",
                   symname, argnum);
      return false;
    }
  }
  return true;
}

// After a delete_: the pointer object no longer points anywhere.
static void pypostdata_note_deleted(PyObject* obj, const void* p) {
  if (!p) return;
  pypostdata_registry::deleted().insert(p);
  pypostdata_registry::held().erase(p);
  pypostdata_registry::parents().erase(p);
  if (pypostdata_registry::arrays().erase(p)) pypostdata_drop_extent(p);
  SwigPyObject* sobj = SWIG_Python_GetSwigThis(obj);
  if (sobj) {
    sobj->ptr = 0;
    sobj->own = 0;
  }
}

// An object handed to a container: refused when deleted, already held or the
// container itself.
static bool pypostdata_check_adoptee(const void* child, const void* container,
                                     const char* symname, int argnum) {
  if (!child) return true;
  const char* why = 0;
  if (pypostdata_gone(child)) {
    why = "the object was deleted";
  } else if (pypostdata_registry::held().count(child)) {
    why = "the object already belongs to a container";
  } else if (child == container) {
    why = "an object cannot hold itself";
  }
  if (!why) return true;
  PyErr_Format(PyExc_ValueError, "in method '%s', argument %d: %s", symname, argnum, why);
  return false;
}

// The container owns the child from now on.
static void pypostdata_adopted(PyObject* obj, const void* child, const void* container) {
  if (!child) return;
  pypostdata_note_child(child, container);
  SwigPyObject* sobj = SWIG_Python_GetSwigThis(obj);
  if (sobj) sobj->own = 0;
}

// Destroy functions of the classes, by pointer type, for pointer objects whose
// class has no proxy registered (the flat module used alone).
static std::map<std::string, PyMethodDef*>& pypostdata_destructors() {
  static auto* m = new std::map<std::string, PyMethodDef*>;
  return *m;
}

SWIGINTERN void pypostdata_destroy_unregistered(PyObject* v) {
  SwigPyObject* sobj = reinterpret_cast<SwigPyObject*>(v);
  std::string name = sobj->ty && sobj->ty->str ? sobj->ty->str : "";
  if (name.size() > 2 && name.compare(name.size() - 2, 2, " *") == 0) name.resize(name.size() - 2);
  const size_t colon = name.rfind("::");
  if (colon != std::string::npos) name = name.substr(colon + 2);
  auto it = pypostdata_destructors().find("delete_" + name);
  if (it == pypostdata_destructors().end()) return;
  PyObject* res = it->second->ml_meth(0, v);
  if (!res) PyErr_WriteUnraisable(v);
  Py_XDECREF(res);
}

// Path arguments: None gives null, a char pointer object its characters, and
// anything os.fspath accepts its file-system bytes.
static int pypostdata_path(PyObject* input, PyObject** bytes, char** path) {
  *bytes = 0;
  *path = 0;
  if (input == Py_None) return 1;
  void* vptr = 0;
  static swig_type_info* pchar = SWIG_TypeQuery("char *");
  if (pchar && SWIG_IsOK(SWIG_ConvertPtr(input, &vptr, pchar, 0))) {
    *path = static_cast<char*>(vptr);
    return 1;
  }
  if (!PyUnicode_FSConverter(input, bytes)) return 0;
  *path = PyBytes_AS_STRING(*bytes);
  return 1;
}

static inline int pypostdata_is_path(PyObject* input) {
  return input == Py_None || PyUnicode_Check(input) || PyBytes_Check(input) ||
         PyObject_HasAttrString(input, "__fspath__");
}
%}

%init %{
  for (PyMethodDef* def = SwigMethods; def->ml_name; ++def) {
    if (std::strncmp(def->ml_name, "delete_", 7) == 0 && (def->ml_flags & METH_O)) {
      pypostdata_destructors()[def->ml_name] = def;
    }
  }
%}

// ------------------------------------------------------------------ self
// None in place of the object would call the library through a null pointer.
%typemap(check, noblock=1) SWIGTYPE *self {
  if (!$1) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type '$1_type'");
  }
  if (!pypostdata_check_self($1, "$symname", $argnum)) SWIG_fail;
}

// ------------------------------------------------------------------ results
// Every object pointer the module hands out is live.
%typemap(out, noblock=1) SWIGTYPE *, SWIGTYPE & {
  pypostdata_revive($1, $owner);
  %set_output(SWIG_NewPointerObj(%as_voidptr($1), $descriptor, $owner | %newpointer_flags));
}

// Children read from a container belong to it.
%define PYPOSTDATA_CHILD_RESULT(TYPE, FUNCTION)
%typemap(out, noblock=1) TYPE* FUNCTION {
  pypostdata_revive($1);
  pypostdata_note_child($1, arg1);
  %set_output(SWIG_NewPointerObj(%as_voidptr($1), $descriptor, $owner | %newpointer_flags));
}
%enddef
PYPOSTDATA_CHILD_RESULT(postdata::CADGeneric, fnGetEntityData)
PYPOSTDATA_CHILD_RESULT(postdata::CADGeneric, fnGetGenericEntity)
// A parent is held by its own container (or is a result's top-level entity).
%typemap(out, noblock=1) postdata::CADGeneric* fnGetParent {
  pypostdata_revive($1);
  pypostdata_mark_held($1);
  %set_output(SWIG_NewPointerObj(%as_voidptr($1), $descriptor, $owner | %newpointer_flags));
}
PYPOSTDATA_CHILD_RESULT(postdata::CDPlotGroup, fnGetPlotGroup)
PYPOSTDATA_CHILD_RESULT(postdata::CDPlotSignal, fnGetPlotSignal)
PYPOSTDATA_CHILD_RESULT(postdata::CDPlotCurve, fnGetPlotCurve)

%define PYPOSTDATA_CALLER_RESULT(TYPE, FUNCTION)
%typemap(out, noblock=1) TYPE* FUNCTION {
  pypostdata_revive($1);
  pypostdata_unhold($1);
  %set_output(SWIG_NewPointerObj(%as_voidptr($1), $descriptor, $owner | %newpointer_flags));
}
%enddef
PYPOSTDATA_CALLER_RESULT(postdata::CDGenericData, fnLoadModel)
PYPOSTDATA_CALLER_RESULT(postdata::CDGenericData, fnGetDataFile)
PYPOSTDATA_CALLER_RESULT(postdata::CDGenericData, fnMakeCopy)
PYPOSTDATA_CALLER_RESULT(postdata::CADGeneric, fnMakeCopy)

// Plain element pointers the library hands out, with the element count that is
// known for them.
%define PYPOSTDATA_EXTENT_RESULT(TYPE, FUNCTION, COUNT)
%typemap(out, noblock=1) TYPE* FUNCTION {
  // Plain memory, whatever object lived at this address before.
  pypostdata_revive($1);
  pypostdata_unhold($1);
  if ($1) pypostdata_note_extent($1, (size_t)(COUNT) * sizeof(TYPE));
  %set_output(SWIG_NewPointerObj(%as_voidptr($1), $descriptor, $owner | %newpointer_flags));
}
%enddef
PYPOSTDATA_EXTENT_RESULT(float, fnGetDimension, arg1->fnGetNoOfDimensions())
PYPOSTDATA_EXTENT_RESULT(unsigned int, fnGetNodeIdPointer, arg1->fnGetNoOfNodes())

// Pointers into a larger allocation are checked against all of it: an entity's values lie
// in the frame among the other entities' values (scripts walk a whole frame from its first
// entity), an element's topology row in its part's topology array.
%define PYPOSTDATA_FRAME_RESULT(FUNCTION, FRAME)
%typemap(out, noblock=1) float* FUNCTION {
  pypostdata_revive($1);
  pypostdata_unhold($1);
  if ($1) pypostdata_note_extent(arg1->FRAME().fnGetArray(), (size_t)arg1->FRAME().fnGetSize() * sizeof(float));
  %set_output(SWIG_NewPointerObj(%as_voidptr($1), $descriptor, $owner | %newpointer_flags));
}
%enddef
PYPOSTDATA_FRAME_RESULT(fnGetFrameData, currentFrame)
PYPOSTDATA_FRAME_RESULT(fnGetRefFrameData, referenceFrame)
PYPOSTDATA_FRAME_RESULT(fnGetVertexPointer, currentFrame)
PYPOSTDATA_FRAME_RESULT(fnGetRFVertexPointer, referenceFrame)

%{
// The allocation an element's topology row lies in: the part's topology array, the chunk of
// generated element records (node indices and cell) of a gas-flow frame, or the root
// cell's eight indices.
static void pypostdata_note_topology(postdata::CADFePartColl* part, int frame, unsigned int element,
                                     const unsigned int* row) {
  if (!row) return;
  if (dynamic_cast<postdata::CADFeRootCell*>(part)) {
    pypostdata_note_extent(row, 8 * sizeof(unsigned int));
    return;
  }
  if (auto* gas = dynamic_cast<postdata::CADFeGasflowColl*>(part)) {
    const postdata::CfdFrameData_t* data = gas->frameData(frame < 0 ? 0 : frame);
    if (!data) return;
    using Records = postdata::detail::ChunkedRecords<unsigned int, 9>;
    const size_t first = element - element % Records::kChunk;
    const size_t records = std::min(Records::kChunk, data->udElements.size() - first);
    pypostdata_note_extent(data->udElements.at(first), records * 9 * sizeof(unsigned int));
    return;
  }
  const std::vector<unsigned int>& top = part->topologyArray();
  pypostdata_note_extent(top.data(), top.size() * sizeof(unsigned int));
}
%}
%typemap(out, noblock=1) unsigned int* fnGetTopology {
  pypostdata_revive($1);
  pypostdata_unhold($1);
  pypostdata_note_topology(arg1, arg2, arg3, $1);
  %set_output(SWIG_NewPointerObj(%as_voidptr($1), $descriptor, $owner | %newpointer_flags));
}
PYPOSTDATA_EXTENT_RESULT(unsigned int, fnGetFailed, arg1->fnGetNrOfFailed(arg2))
PYPOSTDATA_EXTENT_RESULT(double, fnGetXData, arg1->fnGetSize())
PYPOSTDATA_EXTENT_RESULT(double, fnGetYData, arg1->fnGetSize())

// ------------------------------------------------------------------ input arrays
%{
// Floats one contour frame of a collection holds.
static size_t pypostdata_contour_frame_floats(postdata::CADFeModelColl* c) {
  return (size_t)(c->fnGetNoOfNodes() > 0 ? c->fnGetNoOfNodes() : 0) *
         (size_t)c->fnGetNoOfNodeContourString();
}
static size_t pypostdata_contour_frame_floats(postdata::CADFePartColl* c) {
  return (size_t)c->fnGetNrOfElements(0) * (size_t)c->fnGetNoOfElementContourString();
}
%}

%define PYPOSTDATA_INPUT_LENGTH(DECL, TYPE, COUNT)
%typemap(check, noblock=1) DECL {
  if (!pypostdata_check_length($1, (size_t)(COUNT), sizeof(TYPE), "$symname", $argnum)) SWIG_fail;
}
%enddef
PYPOSTDATA_INPUT_LENGTH(const double* x, double, arg4)
PYPOSTDATA_INPUT_LENGTH(const double* y, double, arg4)
PYPOSTDATA_INPUT_LENGTH(const float* pfFrameData, float, arg1->fnGetFrameSize())
PYPOSTDATA_INPUT_LENGTH(float* pfContourData, float, pypostdata_contour_frame_floats(arg1))
PYPOSTDATA_INPUT_LENGTH(unsigned int* puiNodes, unsigned int, arg1->fnGetNrOfTop())
PYPOSTDATA_INPUT_LENGTH(unsigned int* listoffailed, unsigned int, arg3)
PYPOSTDATA_INPUT_LENGTH(float& rMinValue, float, 1)
PYPOSTDATA_INPUT_LENGTH(float& rMaxValue, float, 1)
PYPOSTDATA_INPUT_LENGTH(unsigned int& uiOffset, unsigned int, 1)

// ------------------------------------------------------------------ adoption
// Applied to the child parameter of each fnAdd... operation.
%typemap(in, noblock=1) SWIGTYPE *ADOPTED (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
}
%typemap(check, noblock=1) SWIGTYPE *ADOPTED {
  if (!pypostdata_check_adoptee($1, arg1, "$symname", $argnum)) SWIG_fail;
}
%typemap(argout, noblock=1) SWIGTYPE *ADOPTED {
  pypostdata_adopted($input, $1, arg1);
}

// ------------------------------------------------------------------ paths
%typemap(in, noblock=1) const char *PATH (PyObject *bytes = 0) {
  if (!pypostdata_path($input, &bytes, &$1)) {
    PyErr_Clear();
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$1_type'");
  }
}
%typemap(freearg, noblock=1) const char *PATH {
  Py_XDECREF(bytes$argnum);
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) const char *PATH {
  $1 = pypostdata_is_path($input);
}
%apply const char *PATH { const char* pcFile, const char* pcStrFile };
