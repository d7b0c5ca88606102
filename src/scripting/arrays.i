// Array classes: scripts allocate element buffers with them and index the plain
// pointers the library returns (frompointer). Elements are not bounds-checked.
%include <carrays.i>

%array_class(float, floatArray);
%array_class(double, doubleArray);
%array_class(unsigned int, sizeArray);
