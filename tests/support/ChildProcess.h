#pragma once

// A helper program of the tests run as a child process, its standard input
// and output on pipes. Closing its input (stop, or the test process dying)
// is how the helpers know to end; stop also ends it by its id and reaps it.
//
//   testsupport::ChildProcess child;
//   child.start({"/usr/bin/python3", "peer.py"});
//   child.read_line(&line, 30000);

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv (argv[0] a path); false when it cannot be started.
    bool start(const std::vector<std::string>& argv) {
        stop();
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
        std::vector<std::string> text = argv;
        std::vector<char*> args;
        for (std::string& a : text) {
            args.push_back(&a[0]);
        }
        args.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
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
        return true;
    }

    // The next line the child prints, waiting at most timeout_ms; false on
    // time-out or when its output ends.
    bool read_line(std::string* line, int timeout_ms) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const std::size_t eol = m_pending.find('\n');
            if (eol != std::string::npos) {
                *line = m_pending.substr(0, eol);
                m_pending.erase(0, eol + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || m_out < 0) {
                return false;
            }
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) {
                continue;
            }
            char buffer[512];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Writes one line to the child's standard input.
    void send_line(const std::string& line) {
        const std::string text = line + "\n";
        const ssize_t n = ::write(m_in, text.data(), text.size());
        (void)n;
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
        m_pending.clear();
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;   // the child's standard input
    int m_out = -1;  // the child's standard output
    std::string m_pending;
};

}  // namespace testsupport
