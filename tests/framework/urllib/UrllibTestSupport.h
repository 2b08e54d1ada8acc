#pragma once

#include <string>
#include <vector>

#include "framework/threadutils/RecursiveMutex.h"
#include "framework/threadutils/ScopedMutex.h"
#include "framework/urllib/LoggerClass.h"
#include "framework/urllib/urllib.h"
#include "tests/framework/urllib/PeerProcess.h"

namespace urllib_test {

// size bytes that repeat only after a long while, so misplaced chunks show.
std::string payload(size_t size);

// Keeps every line the library logs.
class RecordingLogger : public URLLIB::LoggerClass {
public:
    void log(const char* text, int level) override {
        threadUtilsNs::ScopedMutex guard(&m_lock);
        m_lines.push_back(std::to_string(level) + " " + text);
    }
    std::vector<std::string> lines() {
        threadUtilsNs::ScopedMutex guard(&m_lock);
        return m_lines;
    }
    bool any_line_contains(const std::string& text) {
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    threadUtilsNs::RecursiveMutex m_lock;
    std::vector<std::string> m_lines;
};

// A loopback HTTP server serving the files of a temporary directory.
struct HttpPeer {
    TempDir dir;
    PeerProcess peer;

    bool start() { return peer.start({"http", "--root", dir.path()}); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(peer.port()) + path;
    }
};

// A loopback FTP server with a user and a password over a temporary root,
// which logs every command it receives.
struct FtpPeer {
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "s3cr:t@pw/%";

    TempDir dir;
    PeerProcess peer;

    std::string root() const { return dir.file("root"); }
    std::string log() const { return dir.file("commands.log"); }
    bool start(const std::vector<std::string>& extra = {});
    // The URL of a path below the root, with the credentials.
    std::string url(const std::string& path, const char* password = kPassword) const;
    // The command lines the server has received so far.
    std::vector<std::string> commands() const;
    // True when a received command line starts with the text.
    bool received(const std::string& start) const;
};

}  // namespace urllib_test
