#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace urllib_test {

// A test peer (peers.py) running as a child process. It serves on the port
// it reports and ends when this object goes (or when the test process dies,
// since its standard input then closes).
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts "peers.py <args>" and waits (bounded) for its port line.
    bool start(const std::vector<std::string>& args);
    uint16_t port() const { return m_port; }

    // Sends one line to the peer's standard input.
    void send_line(const std::string& line);
    // Waits at most timeout_ms for the peer to print the given line.
    bool wait_for_line(const std::string& line, int timeout_ms = 60000);

    void stop();

private:
    testsupport::ChildProcess m_child;
    uint16_t m_port = 0;
};

// A fresh temporary directory, removed with everything in it when the object
// goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

}  // namespace urllib_test
