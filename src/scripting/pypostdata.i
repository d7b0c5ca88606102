// Interface of the Python extension module _pypostdata.
//
// The classes are declared here by hand rather than by including the library
// headers: the module exports a fixed set of functions per class, and the
// declarations below are that set, with the parameter names of the headers so
// that the generated documentation strings name them.
//
// The generated wrapper source is rewritten by postprocess.py after generation
// (overload error text and exception type, float range check, documentation
// strings of overloaded functions).

%module(package="pypostdata") pypostdata

%feature("autodoc", "1");

%{
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "postdata.h"
#include "loaders/curves/th_loader.h"

// The result model's positions record is known to the module under two type
// names: "CADPOSITIONS" for the result classes and "postdata::CADPOSITIONS" for
// the loaders. Both name the same C++ type.
using postdata::CADPOSITIONS;
using postdata::DoubleArraySmartPtrType;
%}

%include <std_string.i>

// The generator's iterator class comes first, so that it keeps its own
// exception handling (StopIteration, std::invalid_argument).
%include <pyiterators.swg>

%include "conversions.i"

// A C++ exception must not unwind through the interpreter: that would end the
// process. Allocation failures become MemoryError, anything else RuntimeError.
%define PYPOSTDATA_GUARDED_ACTION
  try {
    $action
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    SWIG_fail;
  } catch (const std::out_of_range& e) {
    PyErr_SetString(PyExc_IndexError, e.what());
    SWIG_fail;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    SWIG_fail;
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    SWIG_fail;
  }
%enddef

%exception {
  PYPOSTDATA_GUARDED_ACTION
}

// Loads and frame reads run without the interpreter's lock, so that other Python threads
// go on meanwhile (a thread pool loads several files at once). The loaders never call
// back into Python; the answer is converted once the lock is back.
%{
namespace {
class PypostdataWithoutGil {
public:
  PypostdataWithoutGil() : m_state(PyEval_SaveThread()) {}
  ~PypostdataWithoutGil() { PyEval_RestoreThread(m_state); }
  PypostdataWithoutGil(const PypostdataWithoutGil&) = delete;
  PypostdataWithoutGil& operator=(const PypostdataWithoutGil&) = delete;

private:
  PyThreadState* m_state;
};
} // namespace
%}
%define PYPOSTDATA_ACTION_WITHOUT_GIL
  try {
    const PypostdataWithoutGil pypostdata_without_gil;
    $action
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    SWIG_fail;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    SWIG_fail;
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    SWIG_fail;
  }
%enddef
%exception fnLoadModel {
  PYPOSTDATA_ACTION_WITHOUT_GIL
}
%exception fnLoadNextFrame {
  PYPOSTDATA_ACTION_WITHOUT_GIL
}


%include "ownership.i"
%include "arrays.i"
%apply SWIGTYPE *ADOPTED { postdata::CADGeneric* pudEntityData, postdata::CADGeneric* pudGenericEntity };
%include "result_model.i"
%include "cfd.i"
%include "loaders.i"
%include "general_loader.i"
%include "curve_loader.i"
%include "package.i"
%include "views.i"
%include "cfd_views.i"
%include "analysis.i"
