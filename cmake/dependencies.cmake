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
