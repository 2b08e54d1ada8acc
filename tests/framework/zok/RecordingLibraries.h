#pragma once

#include <string>

#include "platform/SharedLibrary.h"

namespace zoktest {

// The recording stand-in built under the file name `fileName`: what its
// entries were called with, and failures on demand.
class RecordingLibrary {
public:
    explicit RecordingLibrary(const char* fileName) {
        const std::string path = std::string(KPX_ZOK_RECORDING_DIR) + "/" + fileName;
        int error = 0;
        m_library.open(path.c_str(), &error);
        m_take = reinterpret_cast<const char* (*)()>(m_library.find("RecordingTakeCalls", &error));
        m_fail =
            reinterpret_cast<void (*)(const char*)>(m_library.find("RecordingFailNext", &error));
    }

    // The calls recorded since the last take, one per line.
    std::string TakeCalls() { return m_take != nullptr ? m_take() : "<no recording library>"; }

    // The next call of `entry` ("Send" for an alarm) throws zok::Error.
    void FailNext(const char* entry) {
        if (m_fail != nullptr) {
            m_fail(entry);
        }
    }

private:
    platform::SharedLibrary m_library;
    const char* (*m_take)() = nullptr;
    void (*m_fail)(const char*) = nullptr;
};

}  // namespace zoktest
