// Fixed-size character-array record members. A script string of at most N
// characters (a trailing terminator not counted) is copied and padded with zero
// bytes; a longer one is refused. Reading gives the text up to the first zero
// byte. Apply to a member with
//   %apply char PADDEDTEXT[ANY] { char cFilenam[ANY] };
%fragment("pypostdata_AsPaddedText", "header", fragment="SWIG_AsCharPtrAndSize") {
SWIGINTERN int pypostdata_AsPaddedText(PyObject *obj, char *val, size_t size) {
  char *cptr = 0;
  size_t csize = 0;
  int alloc = SWIG_OLDOBJ;
  int res = SWIG_AsCharPtrAndSize(obj, &cptr, &csize, &alloc);
  if (!SWIG_IsOK(res)) return SWIG_TypeError;
  // csize counts the terminator of a string; a string of exactly size
  // characters fills the buffer without one.
  if (csize == size + 1 && cptr && cptr[size] == '\0') --csize;
  if (csize > size) {
    if (alloc == SWIG_NEWOBJ) delete[] cptr;
    return SWIG_TypeError;
  }
  if (val) {
    if (csize) memcpy(val, cptr, csize);
    if (csize < size) memset(val + csize, 0, size - csize);
  }
  if (alloc == SWIG_NEWOBJ) delete[] cptr;
  return SWIG_OK;
}
}
%fragment("pypostdata_FromPaddedText", "header", fragment="SWIG_FromCharPtrAndSize") {
SWIGINTERN PyObject *pypostdata_FromPaddedText(const char *val, size_t size) {
  size_t len = 0;
  while (len < size && val[len] != '\0') ++len;
  return SWIG_FromCharPtrAndSize(val, len);
}
}

%typemap(in, noblock=1, fragment="pypostdata_AsPaddedText")
    char PADDEDTEXT[ANY] (char temp[$1_dim0], int res) {
  res = pypostdata_AsPaddedText($input, temp, $1_dim0);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = temp;
}
%typemap(freearg) char PADDEDTEXT[ANY] ""
%typemap(memberin, noblock=1) char PADDEDTEXT[ANY] {
  memcpy($1, $input, $1_dim0);
}
%typemap(out, noblock=1, fragment="pypostdata_FromPaddedText") char PADDEDTEXT[ANY] {
  $result = pypostdata_FromPaddedText($1, $1_dim0);
}
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_STRING,
         fragment="pypostdata_AsPaddedText") char PADDEDTEXT[ANY] {
  $1 = SWIG_CheckState(pypostdata_AsPaddedText($input, 0, $1_dim0));
}
