#pragma once
// PLOTDECK_EXPORT marks the classes and functions that plotdeck offers to the
// client; everything else in the library stays private to it.

#if defined(_WIN32)
#if defined(PLOTDECK_LIBRARY)
#define PLOTDECK_EXPORT __declspec(dllexport)
#else
#define PLOTDECK_EXPORT __declspec(dllimport)
#endif
#else
#define PLOTDECK_EXPORT __attribute__((visibility("default")))
#endif
