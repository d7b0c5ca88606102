#include "result_model/large_array.h"

#include "io/huge_pages.h"

namespace postdata {

void* fnAllocateLargeArray(size_t uiBytes) { return io::allocateLarge(uiBytes); }

void fnReleaseLargeArray(void* pData) noexcept { io::releaseLarge(pData); }

} // namespace postdata
