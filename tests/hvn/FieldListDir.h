#pragma once

#include <fstream>
#include <string>

#include "tests/platform/TempDir.h"

namespace testsupport {

// A temporary directory for field-list files written by a test.
class FieldListDir {
public:
    // Writes text to a file of that name and returns its path.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = m_dir.path() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    const std::string& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

}  // namespace testsupport
