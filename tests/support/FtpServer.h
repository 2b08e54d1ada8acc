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

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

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
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        if (m_out >= 0) {
            close(m_out);
            m_out = -1;
        }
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
        int in_pipe[2], out_pipe[2];
        if (pipe2(in_pipe, O_CLOEXEC) != 0) {
            return false;
        }
        if (pipe2(out_pipe, O_CLOEXEC) != 0) {
            close(in_pipe[0]);
            close(in_pipe[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        std::vector<std::string> text = args;
        std::vector<char*> argv;
        for (std::string& a : text) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in_pipe[0]);
        close(out_pipe[1]);
        m_in = in_pipe[1];
        m_out = out_pipe[0];
        if (rc != 0) {
            m_pid = -1;
            stop();
            return false;
        }
        std::string line;
        if (!read_line(&line) || line.compare(0, 5, "port ") != 0) {
            stop();
            return false;
        }
        m_port = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
        return m_port != 0;
    }

    // The first line the server prints, waiting at most kStartMs.
    bool read_line(std::string* line) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
        std::string pending;
        for (;;) {
            const size_t eol = pending.find('\n');
            if (eol != std::string::npos) {
                *line = pending.substr(0, eol);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                return false;
            }
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) {
                continue;
            }
            char buffer[256];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            pending.append(buffer, static_cast<size_t>(n));
        }
    }

    std::string m_dir;
    std::string m_host = "127.0.0.1";
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::uint16_t m_port = 0;
};

}  // namespace testsupport
