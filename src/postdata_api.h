#pragma once
// Marks what the shared library exports: the classes and functions of the public headers.
// Everything else is built with hidden symbol visibility and stays inside the library.
#define POSTDATA_API __attribute__((visibility("default")))
