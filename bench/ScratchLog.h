#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "framework/LogManager.h"

namespace benchsupport {

// Every framework object logs: the process's log manager writes into a
// scratch folder under /tmp, removed at the end. The log manager itself is
// left to the end of the process: a scheduler thread may still be finishing
// its destruction.
class ScratchLog {
public:
    explicit ScratchLog(const std::string& name) : m_dir("/tmp/" + name + "_XXXXXX") {
        if (mkdtemp(&m_dir[0]) == nullptr) {
            m_dir.clear();
            return;
        }
        ONX::LogManager::first_instance(m_dir + "/BENCH", "BENCH")->console_off();
    }
    ~ScratchLog() {
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;

    bool ok() const { return !m_dir.empty(); }

private:
    std::string m_dir;
};

}  // namespace benchsupport
