/*
 * Implements the child-process test peer and the temporary-directory and file helpers used by the
 * urllib tests. PeerProcess::start runs the Python peers script with the given arguments and reads
 * the first line the child prints as its port. send_line and wait_for_line then talk to the child,
 * and stop ends it, which the destructor also does. TempDir makes a unique directory and removes
 * the whole tree when destroyed.
 */
#include "tests/framework/urllib/PeerProcess.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace urllib_test {

PeerProcess::~PeerProcess() {
    stop();
}

bool PeerProcess::start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KPX_TEST_PYTHON3, KPX_TEST_PEERS_SCRIPT};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string line;
    // The port line is awaited for at most 60,000 ms. On failure the child is stopped, so no
    // process is left running.
    if (!m_child.start(argv) || !m_child.read_line(&line, 60000)) {
        stop();
        return false;
    }
    m_port = static_cast<uint16_t>(std::stoi(line));
    // std::stoi throws on a line that is not a number, and a port of 0 counts as failure.
    return m_port != 0;
}

bool PeerProcess::wait_for_line(const std::string& expected, int timeout_ms) {
    std::string line;
    // Lines that differ are discarded. The result is false once a read fails or times out.
    while (m_child.read_line(&line, timeout_ms)) {
        if (line == expected) {
            return true;
        }
    }
    return false;
}

void PeerProcess::send_line(const std::string& line) {
    m_child.send_line(line);
}

void PeerProcess::stop() {
    m_child.stop();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "urllib-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place. If it fails, m_path stays empty and the destructor
    // removes nothing.
    if (mkdtemp(&pattern[0]) != nullptr) {
        m_path = pattern;
    }
}

TempDir::~TempDir() {
    if (!m_path.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    // Any error while checking also gives false.
    return std::filesystem::exists(path, ec);
}

}  // namespace urllib_test
