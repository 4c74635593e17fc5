/*
 * Creates a uniquely named folder under /tmp and enters it, then on destruction steps back before
 * deleting it.
 */
#include "base/testkit/scratchdir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace testkit {

ScratchDir::ScratchDir() {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) _old = buf;
    char path[] = "/tmp/testkit_dir_XXXXXX";
    if (mkdtemp(path)) _path = path;
    if (chdir(_path.c_str()) != 0) _path.clear();
}

ScratchDir::~ScratchDir() {
    if (!_old.empty() && chdir(_old.c_str()) != 0) {
        // Nothing to do: the folder we came from is gone.
    }
    // This overload reports file errors in ec instead of throwing, since an exception leaving a
    // destructor ends the program.
    std::error_code ec;
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
    std::ofstream f(_path + "/" + name, std::ios::binary);
    f << content;
}

}  // namespace testkit
