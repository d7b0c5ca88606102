/*
 * Forwards allocation and release to the io functions, so that users of large_array.h need no io
 * header.
 */
#include "result_model/large_array.h"

#include "io/huge_pages.h"
#include "io/value_arrays.h"
#include "result_model/smart_ptr.h"

namespace postdata {

void* fnAllocateLargeArray(size_t uiBytes) { return io::allocateLarge(uiBytes); }

void fnReleaseLargeArray(void* pData) noexcept { io::releaseLarge(pData); }

void fnReleaseValueArray(double* pdValues) noexcept { io::releaseValueArray(pdValues); }

} // namespace postdata
