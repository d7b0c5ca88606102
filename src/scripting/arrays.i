// Array classes: scripts allocate element buffers with them and index the plain
// pointers the library returns (frompointer). An index is checked wherever the
// array's length is known: arrays made here, and the pointers the library hands
// out into an allocation of known extent (ownership.i), up to the end of that
// allocation; other pointers are not checked.
%define PYPOSTDATA_ARRAY(TYPE, NAME)
%{
typedef TYPE NAME;
%}

typedef struct {
} NAME;

%extend NAME {
  NAME(size_t nelements) {
    TYPE* p = new TYPE[nelements]();
    pypostdata_registry::arrays().insert(p);
    pypostdata_note_extent(p, nelements * sizeof(TYPE));
    return p;
  }

  ~NAME() {
    delete[] self;
  }

  TYPE __getitem__(size_t index) {
    pypostdata_index_check(self, index, sizeof(TYPE));
    return self[index];
  }

  void __setitem__(size_t index, TYPE value) {
    pypostdata_index_check(self, index, sizeof(TYPE));
    self[index] = value;
  }

  TYPE * cast() {
    return self;
  }

  static NAME *frompointer(TYPE *t) {
    return static_cast<NAME *>(t);
  }
};

%types(NAME = TYPE);
%enddef

PYPOSTDATA_ARRAY(float, floatArray);
PYPOSTDATA_ARRAY(double, doubleArray);
PYPOSTDATA_ARRAY(unsigned int, sizeArray);
