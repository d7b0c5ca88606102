// Argument and result conversions that differ from the generator's defaults.

// ------------------------------------------------------------------ bool
// Any script value is accepted for a bool parameter and passed as its truth
// value (the generator's default accepts only True and False).
%typemap(in, noblock=1) bool (int truth) {
  truth = PyObject_IsTrue($input);
  if (truth == -1) SWIG_fail;
  $1 = truth != 0;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_BOOL) bool "$1 = 1;"

%include "padded_text.i"

// ------------------------------------------------------------------ owned values
// Records returned by value cross as opaque pointer objects that own a heap
// copy. They have no proxy class, so the generator knows no way to free them;
// the module registers a destroy function for each such type at start-up, and
// the results are made without a proxy instance.
%define PYPOSTDATA_OWNED_VALUE(TYPE)
%typemap(out, noblock=1) TYPE {
  $result = SWIG_NewPointerObj(new TYPE($1), $descriptor(TYPE *), SWIG_POINTER_OWN | SWIG_POINTER_NOSHADOW);
}
// Without a proxy class every pointer object of these types must be made
// without a proxy instance, borrowed ones included.
%typemap(out, noblock=1) TYPE *, TYPE & {
  $result = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor, $owner | SWIG_POINTER_NOSHADOW);
}
%enddef

%{
// Destroy function of an owned opaque value, called with the pointer object.
template <typename T> PyObject *pypostdata_destroy_value(PyObject *, PyObject *obj) {
  SwigPyObject *sobj = reinterpret_cast<SwigPyObject *>(obj);
  delete static_cast<T *>(sobj->ptr);
  sobj->ptr = 0;
  Py_RETURN_NONE;
}

SWIGINTERN void pypostdata_register_value_type(swig_type_info *ty, PyMethodDef *def,
                                               SwigPyClientData *data) {
  // A type already known to another module of the process keeps its data.
  if (!ty || ty->clientdata) return;
  data->destroy = PyCFunction_New(def, 0);
  if (!data->destroy) {
    PyErr_Clear();
    return;
  }
  ty->clientdata = data;
  ty->owndata = 0;
}

static PyMethodDef pypostdata_value_destroyers[] = {
    {"CADPOSITIONS_destroy", pypostdata_destroy_value<postdata::CADPOSITIONS>, METH_O, 0},
    {"postdata_CADPOSITIONS_destroy", pypostdata_destroy_value<postdata::CADPOSITIONS>, METH_O, 0},
    {"vexil_CTime_Unit_destroy", pypostdata_destroy_value<vexil::CTime::Unit>, METH_O, 0}};
static SwigPyClientData pypostdata_value_data[3];
%}

PYPOSTDATA_OWNED_VALUE(CADPOSITIONS)
PYPOSTDATA_OWNED_VALUE(postdata::CADPOSITIONS)
PYPOSTDATA_OWNED_VALUE(vexil::CTime::Unit)

%init %{
  pypostdata_register_value_type(SWIGTYPE_p_CADPOSITIONS, &pypostdata_value_destroyers[0],
                                 &pypostdata_value_data[0]);
  pypostdata_register_value_type(SWIGTYPE_p_postdata__CADPOSITIONS,
                                 &pypostdata_value_destroyers[1], &pypostdata_value_data[1]);
  pypostdata_register_value_type(SWIGTYPE_p_vexil__CTime__Unit, &pypostdata_value_destroyers[2],
                                 &pypostdata_value_data[2]);
%}
