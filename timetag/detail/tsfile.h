#pragma once
// The time-stamp file of a device: header writing and closing, shared by the
// file calls and the frame's disconnect.

#include <cstdio>

struct Device;

constexpr int TDC_HEADER_BYTES = 40;

// Writes the 40-byte header at offset 0 from the file's present contents; the
// position is left behind the header. 0 or an errno value.
int tdcWriteHeader(FILE* f, int compressed, int startEnabled);
// Completes the header of a binary or compressed file and closes the device's
// file; TDC_WriteError when any write, the header or the close failed or the
// format could not hold a stamp (the reason is traced), else 0.
// REQUIRES: the device's tsLock held.
int tdcCloseFile(Device* d);
