#pragma once
// Small helpers for the name lists that results and collections keep.

#include <string>
#include <vector>

namespace postdata {
namespace detail {

// The name at iIndex, or null when the index is out of range.
inline const char* fnStringAt(const std::vector<std::string>& rvstrList, int iIndex) {
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= rvstrList.size()) {
    return nullptr;
  }
  return rvstrList[static_cast<size_t>(iIndex)].c_str();
}

} // namespace detail
} // namespace postdata
