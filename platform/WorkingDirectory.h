#pragma once

namespace platform {

// The process's current directory.
class WorkingDirectory {
public:
    // Makes path the current directory of the whole process. Returns 0, or
    // the errno value of the failure (the directory stays unchanged).
    static int change(const char* path);
};

}  // namespace platform
