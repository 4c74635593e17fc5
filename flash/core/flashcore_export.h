#pragma once
// FLASHCORE_EXPORT marks what flashcore offers its owners; everything else in
// the library stays private to it.

#if defined(_WIN32)
#if defined(FLASHCORE_LIBRARY)
#define FLASHCORE_EXPORT __declspec(dllexport)
#else
#define FLASHCORE_EXPORT __declspec(dllimport)
#endif
#else
#define FLASHCORE_EXPORT __attribute__((visibility("default")))
#endif
