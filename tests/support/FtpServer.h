#pragma once

// A real FTP server for tests: tools/ftpserver.py (pyftpdlib) as a child
// process, on a loopback address and a free port, serving a fresh temporary
// directory that goes with the object. The server ends when the object goes
// or the test process dies (its standard input then closes). Link
// kpx_ftpserver to use it.
//
//   testsupport::FtpServer ftp;
//   ASSERT_TRUE(ftp.start({"--anonymous"}));
//   ... ftp.port(), ftp.root(), ftp.read("dir/file"), ftp.commands() ...

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace testsupport {

class FtpServer {
public:
    static constexpr int kStartMs = 30000;

    FtpServer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kpx_ftp_XXXXXX").string();
        if (mkdtemp(&pattern[0]) != nullptr) {
            m_dir = pattern;
            std::filesystem::create_directory(root());
        }
    }
    ~FtpServer() {
        stop();
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Starts the server on host:port (0: a free port) with the extra options
    // of ftpserver.py ("--anonymous", "--user", "U", "--password", "P",
    // "--listing", FILE); every command it receives goes to commands().
    // False when it cannot bind or does not report its port in time.
    bool start(const std::vector<std::string>& options = {"--anonymous"},
               const std::string& host = "127.0.0.1", std::uint16_t port = 0) {
        stop();
        m_host = host;
        std::vector<std::string> args = {KPX_FTPSERVER_PYTHON,
                                         KPX_FTPSERVER_SCRIPT,
                                         "--root",
                                         root(),
                                         "--host",
                                         host,
                                         "--port",
                                         std::to_string(port),
                                         "--log",
                                         log_path()};
        args.insert(args.end(), options.begin(), options.end());
        return spawn(args);
    }

    // Starts `a` on 127.0.0.1 and `b` on 127.0.0.2 at one free port (the
    // two upstream hosts share the FTP port setting), trying a few ports.
    static bool start_pair(FtpServer& a, FtpServer& b,
                           const std::vector<std::string>& options = {"--anonymous"}) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!a.start(options, "127.0.0.1", 0)) {
                return false;
            }
            if (b.start(options, "127.0.0.2", a.port())) {
                return true;
            }
        }
        return false;
    }

    void stop() {
        m_child.stop();
        m_port = 0;
    }

    const std::string& host() const { return m_host; }
    std::uint16_t port() const { return m_port; }
    // The served directory.
    std::string root() const { return m_dir + "/root"; }
    std::string path(const std::string& relative) const { return root() + "/" + relative; }
    // A directory outside the served one, for the test's own files.
    std::string scratch(const std::string& name) const { return m_dir + "/" + name; }

    std::string read(const std::string& relative) const { return read_file(path(relative)); }
    void write(const std::string& relative, const std::string& bytes) const {
        write_file(path(relative), bytes);
    }
    // The names in a served directory, sorted.
    std::vector<std::string> list(const std::string& relative = "") const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path(relative), ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The command lines received so far (PASS arguments masked).
    std::vector<std::string> commands() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(log_path()));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Sets a file's access and modification times (seconds, UTC): what
    // the server lists and what a local copy is compared with.
    static bool set_time(const std::string& path, std::int64_t seconds) {
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    }
    static void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string log_path() const { return m_dir + "/commands.log"; }

    bool spawn(const std::vector<std::string>& args) {
        std::string line;
        if (!m_child.start(args) || !m_child.read_line(&line, kStartMs) ||
            line.compare(0, 5, "port ") != 0) {
            stop();
            return false;
        }
        m_port = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
        return m_port != 0;
    }

    std::string m_dir;
    std::string m_host = "127.0.0.1";
    ChildProcess m_child;
    std::uint16_t m_port = 0;
};

}  // namespace testsupport
