#pragma once
// Runs the shared transform at one form of its loops, so that a test can hold
// every form this processor runs (fftPathsHere) to the plain one.

#include "base/fft.h"

namespace testkit {

// Holds every transform at path for the scope.
class UseFftPath {
public:
    explicit UseFftPath(FftPath path) : before(fftUsePath(path)) {}
    ~UseFftPath() { fftUsePath(before); }
    UseFftPath(const UseFftPath&) = delete;
    UseFftPath& operator=(const UseFftPath&) = delete;

private:
    FftPath before;
};

}  // namespace testkit
