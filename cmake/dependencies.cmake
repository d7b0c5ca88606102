# Libraries that individual file formats need. Each reader's dependency is added here
# so the top-level build stays unchanged when a format arrives.

# HDF5 result files: the C library only (the library is never shut down by us, so other
# users of HDF5 in the same process, such as h5py, keep working).
find_package(HDF5 REQUIRED COMPONENTS C)
# Tests and fuzz targets that write HDF5 fixtures link this too.
add_library(postdata_hdf5_c INTERFACE)
target_include_directories(postdata_hdf5_c INTERFACE ${HDF5_C_INCLUDE_DIRS} ${HDF5_INCLUDE_DIRS})
target_link_libraries(postdata_hdf5_c INTERFACE ${HDF5_C_LIBRARIES})
target_compile_definitions(postdata_hdf5_c INTERFACE ${HDF5_C_DEFINITIONS} H5_USE_110_API)
target_link_libraries(postdata PRIVATE $<BUILD_INTERFACE:postdata_hdf5_c>)

# An HDF5 built without its own thread safety is entered by one thread at a time: the
# loaders take one lock of ours around every call into it (src/io/hdf5_lock.h). The
# option forces that lock on a thread-safe HDF5 too, so the locked build can be tested.
option(POSTDATA_FORCE_HDF5_LOCK "Serialise calls into HDF5 even when HDF5 is thread-safe" OFF)
set(POSTDATA_HDF5_THREADSAFE OFF)
foreach(folder IN LISTS HDF5_C_INCLUDE_DIRS HDF5_INCLUDE_DIRS)
  if(EXISTS "${folder}/H5pubconf.h")
    file(STRINGS "${folder}/H5pubconf.h" threadsafe_line
         REGEX "^[ \t]*#[ \t]*define[ \t]+H5_HAVE_THREADSAFE[ \t]+1")
    if(threadsafe_line)
      set(POSTDATA_HDF5_THREADSAFE ON)
    endif()
    break()
  endif()
endforeach()
if(POSTDATA_FORCE_HDF5_LOCK OR NOT POSTDATA_HDF5_THREADSAFE)
  set(POSTDATA_HDF5_LOCK 1)
  message(STATUS "postdata: calls into HDF5 are serialised (HDF5 thread-safe: ${POSTDATA_HDF5_THREADSAFE})")
else()
  set(POSTDATA_HDF5_LOCK 0)
  message(STATUS "postdata: HDF5 is thread-safe; no lock of our own around it")
endif()
# The tests see the setting too.
target_compile_definitions(postdata PUBLIC $<BUILD_INTERFACE:POSTDATA_HDF5_LOCK=${POSTDATA_HDF5_LOCK}>)

# Where the general loader looks for the converter program: for code loaded from the
# build tree (the shared library, or a test program that links the objects), the
# build's converter folder; otherwise the bin folder of the same
# installation, found relative to the library.
file(RELATIVE_PATH POSTDATA_LIB_TO_BIN "${CMAKE_INSTALL_FULL_LIBDIR}" "${CMAKE_INSTALL_FULL_BINDIR}")
target_compile_definitions(postdata PRIVATE
  POSTDATA_BUILD_TREE_DIR="${PROJECT_BINARY_DIR}"
  POSTDATA_LIB_TO_BIN="${POSTDATA_LIB_TO_BIN}")
if(POSTDATA_BUILD_CONVERTER)
  target_compile_definitions(postdata PRIVATE
    POSTDATA_BUILD_CONVERTER_DIR="${PROJECT_BINARY_DIR}/converter")
endif()

# DIAdem headers: recognition, byte-order and time-channel patterns (linear-time RE2).
find_package(PkgConfig REQUIRED)
pkg_check_modules(POSTDATA_RE2 REQUIRED IMPORTED_TARGET re2)
target_link_libraries(postdata PRIVATE PkgConfig::POSTDATA_RE2)

# HDF4 curve files: the SD interface. Debian keeps the headers under hdf/, whose
# netcdf.h must not shadow another one, so the folder is private to the targets that
# link postdata_hdf4 (the reader program and the tests' fixture writers).
find_path(POSTDATA_HDF4_INCLUDE_DIR mfhdf.h PATH_SUFFIXES hdf REQUIRED)
find_library(POSTDATA_HDF4_MFHDF_LIBRARY mfhdf REQUIRED)
find_library(POSTDATA_HDF4_DF_LIBRARY df REQUIRED)
add_library(postdata_hdf4 INTERFACE)
target_include_directories(postdata_hdf4 INTERFACE ${POSTDATA_HDF4_INCLUDE_DIR})
target_link_libraries(postdata_hdf4 INTERFACE ${POSTDATA_HDF4_MFHDF_LIBRARY}
                                              ${POSTDATA_HDF4_DF_LIBRARY})
# The library itself only starts the HDF4 reader program (hdf4_reader/), which alone
# links the HDF4 library.
target_compile_definitions(postdata PRIVATE
  POSTDATA_BUILD_HDF4_READER_DIR="${PROJECT_BINARY_DIR}/hdf4_reader")
