#pragma once
// The files of a recording: a folder made for each recording inside the chosen
// temporary folder, the temporary file of each device in it (created
// exclusively, so no name planted beforehand is followed), the block writer that
// the receive threads use, and the writability probes of the window's paths.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

// Makes a new folder "murek-rec-XXXXXX" (unique, mode 0700) inside parent and
// returns its path, or an empty string when that fails.
std::string recordMakeFolder(const std::string& parent);
// Removes the folder when it is empty; false when it stays.
bool recordRemoveFolder(const std::string& folder);

// True when a file can be written at path: an existing one when the file system
// allows it, else one is created exclusively, written and removed again.
bool recordProbeFile(const std::string& path);
// True when a file of a unique name can be created and written in dir.
bool recordProbeFolder(const std::string& dir);

// The temporary file of one device. Blocks come from the library's receive
// thread, the close from the GUI thread; the lock keeps them apart, so the file
// is never closed under a block being written. Destroying it closes the file.
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile() { close(); }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Creates path exclusively (mode 0600) for writing; false when it exists or
    // cannot be made.
    bool create(const std::string& path);
    // Appends the 4-byte little-endian length and the bytes. False (and the
    // failure kept) when the file is not open or a write fails.
    bool writeBlock(const void* data, uint32_t length);
    // Closes the file; false when it was not open cleanly to its end (a write,
    // the flush or the close failed). Harmless when nothing is open.
    bool close();
    bool isOpen();
    // True when a write failed since create().
    bool failed() const { return _failed.load(); }
    const std::string& path() const { return _path; }

private:
    std::mutex _lock;
    FILE* _file = nullptr;  // guarded by _lock
    std::string _path;
    std::atomic<bool> _failed{false};
};
