// Linked into the converter and its tests. The IGES toolkit registers its parameters
// once per process and never frees them; its libraries lack frame pointers, so a leak
// report under the address sanitizer shows only the toolkit's allocator.
#if defined(__SANITIZE_ADDRESS__)
#define CONVERTER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONVERTER_ASAN 1
#endif
#endif
#ifdef CONVERTER_ASAN
extern "C" const char* __lsan_default_suppressions() { return "leak:Standard_MMgrRaw::\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
