#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kpxtest {

// A fresh directory under /tmp, removed with everything in it on destruction.
class TempTree {
public:
    TempTree() {
        char dir[] = "/tmp/kpx-test-XXXXXX";
        if (mkdtemp(dir) != nullptr) {
            m_root = dir;
        }
    }
    ~TempTree() {
        if (!m_root.empty()) {
            std::string cmd = "rm -rf '" + m_root + "'";
            if (std::system(cmd.c_str()) != 0) {
                m_root.clear();
            }
        }
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The directory; empty when it could not be made.
    const std::string& root() const { return m_root; }

    // Makes root()/name and returns its path; empty on failure.
    std::string subdir(const std::string& name) const {
        std::string path = m_root + "/" + name;
        return mkdir(path.c_str(), 0755) == 0 ? path : std::string();
    }

private:
    std::string m_root;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace kpxtest
