/*
 * Handles the files of a recording: makes and removes its temporary folder, tests whether a path
 * or folder can be written, and stores raw blocks through RecordFile. The probes leave no test
 * file behind when its removal succeeds. RecordFile's methods take one lock, so a block's length
 * and payload stay together when several threads use the object.
 */
#include "timetag/stampmerge/recordfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        // A signal before any byte was written is no failure; a short write just continues with
        // the rest.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes "test" into the open descriptor, closes it and removes path.
bool testAndRemove(int fd, const std::string& path) {
    bool ok = writeAll(fd, "test", 4);
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) ok = false;
    ::unlink(path.c_str());
    return ok;
}

}  // namespace

std::string recordMakeFolder(const std::string& parent) {
    if (parent.empty()) return std::string();
    std::vector<char> name(parent.begin(), parent.end());
    const char suffix[] = "/murek-rec-XXXXXX";
    // sizeof counts the terminating zero, which mkdtemp needs because the vector adds none.
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    if (!mkdtemp(name.data())) return std::string();
    return std::string(name.data());
}

// rmdir removes an empty folder only, so the files inside have to be deleted first.
bool recordRemoveFolder(const std::string& folder) {
    return !folder.empty() && ::rmdir(folder.c_str()) == 0;
}

bool recordProbeFile(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    // An existing file is only asked for its permission; its contents stay untouched.
    if (::stat(path.c_str(), &st) == 0) return ::access(path.c_str(), W_OK) == 0;
    // O_EXCL makes the open fail if the file has appeared since the stat, so testAndRemove never
    // deletes a file made by others.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    return testAndRemove(fd, path);
}

bool recordProbeFolder(const std::string& dir) {
    if (dir.empty()) return false;
    std::vector<char> name(dir.begin(), dir.end());
    const char suffix[] = "/murek-test-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    return testAndRemove(fd, std::string(name.data()));
}

bool RecordFile::create(const std::string& path) {
    std::lock_guard<std::mutex> guard(_lock);
    if (_file) return false;
    _path = path;
    _failed = false;
    // An existing file or a symbolic link at path is refused, not overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    _file = fdopen(fd, "wb");
    if (!_file) {
        ::close(fd);
        return false;
    }
    return true;
}

// A block is its length in four bytes, lowest first, then the payload: 300 is stored as 44, 1, 0,
// 0. mergeRead1 reads this form back.
bool RecordFile::writeBlock(const void* data, uint32_t length) {
    std::lock_guard<std::mutex> guard(_lock);
    if (!_file) return false;
    const unsigned char len[4] = {
        static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
        static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    bool ok = fwrite(len, 1, 4, _file) == 4;
    if (ok && length > 0) ok = fwrite(data, 1, length, _file) == length;
    // Remembered until the next create, so close also reports a block that failed earlier.
    if (!ok) _failed = true;
    return ok;
}

bool RecordFile::close() {
    std::lock_guard<std::mutex> guard(_lock);
    if (!_file) return true;
    // Flushed first, since buffered data may fail to reach the disk only now.
    bool ok = fflush(_file) == 0 && !ferror(_file);
    if (fclose(_file) != 0) ok = false;
    _file = nullptr;
    if (!ok) _failed = true;
    return ok && !_failed;
}

bool RecordFile::isOpen() {
    std::lock_guard<std::mutex> guard(_lock);
    return _file != nullptr;
}
