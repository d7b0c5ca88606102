// What the pypostdata package reads from the module besides the specified API: the
// address helpers of views.i and cfd_views.i, the library's version, and the error
// numbers and data-type codes as the library defines them. All carry a leading
// underscore: they serve the package, scripts use the package's objects.

%rename("_%s", regextarget=1) "^view_";

%{
#include <utility>

#include "postdata_version.h"

namespace {
// {name: number} of count pairs; null with the interpreter's error set on failure.
PyObject* fnNamedNumbers(const std::pair<const char*, int>* pudPairs, size_t uiCount) {
  PyObject* dict = PyDict_New();
  for (size_t i = 0; dict && i < uiCount; ++i) {
    PyObject* value = PyLong_FromLong(pudPairs[i].second);
    if (!value || PyDict_SetItemString(dict, pudPairs[i].first, value) != 0) {
      Py_XDECREF(value);
      Py_CLEAR(dict);
      break;
    }
    Py_DECREF(value);
  }
  return dict;
}
} // namespace
%}

%rename("_%s", regextarget=1) "^package_";

%inline %{
// The library's version (the CMake project's).
const char* package_version() { return postdata::version(); }

// {name: number} of the loaders' error numbers, named as in file_loader.h less "FL_".
PyObject* package_error_numbers() {
  static const std::pair<const char*, int> numbers[] = {
      {"ERR_NONE", postdatareader::FL_ERR_NONE},
      {"ERR_CANNOT_LOAD", postdatareader::FL_ERR_CANNOT_LOAD},
      {"ERR_WRONG_FORMAT", postdatareader::FL_ERR_WRONG_FORMAT},
      {"ERR_CNTANI_WITHOUT_KN3", postdatareader::FL_ERR_CNTANI_WITHOUT_KN3},
      {"ERR_FAI_WITHOUT_KN3", postdatareader::FL_ERR_FAI_WITHOUT_KN3},
      {"ERR_CAD_CONVERSION", postdatareader::FL_ERR_CAD_CONVERSION},
  };
  return fnNamedNumbers(numbers, sizeof numbers / sizeof numbers[0]);
}

// {name: code} of the results' data types, named as in generic_data.h.
PyObject* package_data_types() {
  static const std::pair<const char*, int> codes[] = {
      {"FILE_DATATYPE_ANIMATION", postdata::FILE_DATATYPE_ANIMATION},
      {"FILE_DATATYPE_GASFLOW", postdata::FILE_DATATYPE_GASFLOW},
      {"FILE_DATATYPE_PLOT", postdata::FILE_DATATYPE_PLOT},
      {"FILE_DATATYPE_ENERGY", postdata::FILE_DATATYPE_ENERGY},
  };
  return fnNamedNumbers(codes, sizeof codes / sizeof codes[0]);
}
%}
