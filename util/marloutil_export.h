#pragma once
// MARLOUTIL_EXPORT marks the classes and functions that marloutil offers to the
// GUI programs and libraries; everything else in the library stays private to it.

#if defined(_WIN32)
#if defined(MARLOUTIL_LIBRARY)
#define MARLOUTIL_EXPORT __declspec(dllexport)
#else
#define MARLOUTIL_EXPORT __declspec(dllimport)
#endif
#else
#define MARLOUTIL_EXPORT __attribute__((visibility("default")))
#endif
