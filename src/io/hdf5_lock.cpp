#include "io/hdf5_lock.h"

#if POSTDATA_HDF5_LOCK
namespace postdata {
namespace io {

std::recursive_mutex& hdf5Mutex() noexcept {
  static std::recursive_mutex mutex;
  return mutex;
}

} // namespace io
} // namespace postdata
#endif
