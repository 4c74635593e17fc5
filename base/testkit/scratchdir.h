#pragma once
// A scratch folder that is the working folder for the lifetime of the object; the
// old working folder comes back and the scratch folder is removed afterwards.

#include <string>

namespace testkit {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return _path; }
    void write(const std::string& name, const std::string& content) const;

private:
    std::string _old;
    std::string _path;
};

}  // namespace testkit
