#pragma once
// Value arrays handed from the readers to their curves.

#include "io/value_arrays.h"
#include "result_model/smart_ptr.h"

namespace postdatareader {
namespace detail {

// Hands an owned value array (a kept or a mapped one) to a curve's reference count; the
// count frees it as the array was made.
inline postdata::DoubleArraySmartPtrType shareValues(postdata::io::ValueArrayPtr values) {
  postdata::DoubleArraySmartPtrType shared(values.get());
  values.release();
  return shared;
}

} // namespace detail
} // namespace postdatareader
