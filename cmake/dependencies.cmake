# Libraries that individual file formats need. Each reader's dependency is added here
# so the top-level build stays unchanged when a format arrives.

# DIAdem headers: recognition, byte-order and time-channel patterns (linear-time RE2).
find_package(PkgConfig REQUIRED)
pkg_check_modules(POSTDATA_RE2 REQUIRED IMPORTED_TARGET re2)
target_link_libraries(postdata PRIVATE PkgConfig::POSTDATA_RE2)
