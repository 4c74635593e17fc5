#pragma once
// A page of memory followed by one the program may not touch: a block placed so that
// it ends at end() makes any read past the block a crash, which a test shows at once.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace testkit {

class GuardedPage {
public:
    GuardedPage() : _size(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        void* mem =
            mmap(nullptr, 2 * _size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) return;
        if (mprotect(static_cast<char*>(mem) + _size, _size, PROT_NONE) != 0) {
            munmap(mem, 2 * _size);
            return;
        }
        _mem = mem;
    }
    ~GuardedPage() {
        if (_mem) munmap(_mem, 2 * _size);
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // Whether the two pages are in place; nothing else may be used otherwise.
    bool ok() const { return _mem != nullptr; }
    // The first word that may not be read.
    int* end() const { return reinterpret_cast<int*>(static_cast<char*>(_mem) + _size); }

private:
    size_t _size;
    void* _mem = nullptr;
};

}  // namespace testkit
