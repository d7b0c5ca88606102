#pragma once

// One lock around every entry of this library into HDF5, for an HDF5 built without its
// own thread safety (H5_HAVE_THREADSAFE unset): such a build keeps global state (open
// objects, error stacks, free lists) unguarded, so two threads inside it at once corrupt
// it. The build sets POSTDATA_HDF5_LOCK to 1 for such an HDF5, or when asked to
// (POSTDATA_FORCE_HDF5_LOCK); with a thread-safe HDF5 the guard is an empty object.
//
// The guard is taken where a loader enters HDF5 (loading a model, reading a frame,
// closing its file) and held until it leaves; the lock is recursive, so a guarded entry
// may call another. Code under the guard never waits for anything but HDF5.

#ifndef POSTDATA_HDF5_LOCK
#define POSTDATA_HDF5_LOCK 0
#endif

#if POSTDATA_HDF5_LOCK
#include <mutex>
#endif

namespace postdata {
namespace io {

// True when this build serialises its calls into HDF5.
constexpr bool kHdf5Serialised = POSTDATA_HDF5_LOCK != 0;

#if POSTDATA_HDF5_LOCK
// The one lock of the process's copy of this library.
std::recursive_mutex& hdf5Mutex() noexcept;

class Hdf5Guard {
public:
  // A recursive mutex fails to lock only past its depth limit, which no loader reaches.
  Hdf5Guard() noexcept : m_lock(hdf5Mutex()) {}
  Hdf5Guard(const Hdf5Guard&) = delete;
  Hdf5Guard& operator=(const Hdf5Guard&) = delete;

private:
  std::lock_guard<std::recursive_mutex> m_lock;
};
#else
class Hdf5Guard {
public:
  Hdf5Guard() noexcept {}
  Hdf5Guard(const Hdf5Guard&) = delete;
  Hdf5Guard& operator=(const Hdf5Guard&) = delete;
};
#endif

} // namespace io
} // namespace postdata
