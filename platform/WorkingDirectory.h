#pragma once

#include <string>

namespace platform {

// The process's current directory.
class WorkingDirectory {
public:
    // Makes path the current directory of the whole process. Returns 0, or
    // the errno value of the failure (the directory stays unchanged).
    static int change(const char* path);
    // The path made absolute against the current directory ("a/b" run in
    // "/x" gives "/x/a/b"); an absolute or empty path, or any path while the
    // current directory cannot be read, comes back unchanged.
    static std::string absolute(const std::string& path);
};

}  // namespace platform
