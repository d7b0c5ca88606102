#pragma once
// Input checks shared by the analysis operations; each throws std::invalid_argument.

#include <cstddef>
#include <string>

namespace postdata::analysis::detail {

void requireSamples(std::size_t n, std::size_t minimum, const char* what);
void requireFinite(const double* v, std::size_t n, const char* what);
void requireNonNull(const void* p, const char* what);
std::string number(double v);

} // namespace postdata::analysis::detail
