# Libraries that individual file formats need. Each reader's dependency is added here
# so the top-level build stays unchanged when a format arrives.

# HDF4 curve files: the SD interface. Debian keeps the headers under hdf/, whose
# netcdf.h must not shadow another one, so the folder is private to the library and to
# the targets that link postdata_hdf4 (the tests' fixture writers).
find_path(POSTDATA_HDF4_INCLUDE_DIR mfhdf.h PATH_SUFFIXES hdf REQUIRED)
find_library(POSTDATA_HDF4_MFHDF_LIBRARY mfhdf REQUIRED)
find_library(POSTDATA_HDF4_DF_LIBRARY df REQUIRED)
add_library(postdata_hdf4 INTERFACE)
target_include_directories(postdata_hdf4 INTERFACE ${POSTDATA_HDF4_INCLUDE_DIR})
target_link_libraries(postdata_hdf4 INTERFACE ${POSTDATA_HDF4_MFHDF_LIBRARY}
                                              ${POSTDATA_HDF4_DF_LIBRARY})
target_link_libraries(postdata PRIVATE $<BUILD_INTERFACE:postdata_hdf4>)
