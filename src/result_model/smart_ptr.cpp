/*
 * Returns a slice to its arena, or else deletes the array.
 */
#include "result_model/smart_ptr.h"

#include "io/array_arena.h"

namespace postdata {

void ArrayDeleter<double>::operator()(double* p) const {
  if (!io::releaseArenaSlice(p)) {
    delete[] p;
  }
}

} // namespace postdata
