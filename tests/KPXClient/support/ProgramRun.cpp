/*
 * Runs the program as a forked child in its own directory and lets tests watch it through files
 * and sockets. Each look at the log rereads the whole file from disk. Every wait polls every 20 ms
 * until the caller's bound runs out. wait_exit reaps the child once and keeps its exit code, and
 * terminate and the destructor check that code, so a reaped child is never signalled. LineClient
 * collects every byte it receives into one string. free_port prefers a reserved test port and
 * otherwise lets the kernel choose one.
 */
#include "tests/KPXClient/support/ProgramRun.h"
#include "tests/support/TestPorts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace clienttest {

namespace {

using Clock = std::chrono::steady_clock;

// A file that does not exist yet reads as empty, so a wait on it simply keeps polling.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pause between two looks at a file another process writes; every wait
// that uses it is bounded by its caller.
constexpr std::chrono::milliseconds kPollStep{20};

}  // namespace

ProgramRun::ProgramRun(std::string program, std::string directory, std::string log_directory)
    : m_program(std::move(program)),
      m_directory(std::move(directory)),
      m_log_directory(log_directory.empty() ? m_directory : std::move(log_directory)) {}

// Only a started child that has not been reaped is killed, and waitpid then reaps it so no zombie
// is left.
ProgramRun::~ProgramRun() {
    if (m_pid > 0 && m_exit_code < 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

// In the child, exit code 126 means chdir failed and 127 means execv failed; the test sees either
// through wait_exit. The argument strings stay alive because the child only execs or exits.
void ProgramRun::start(const std::vector<std::string>& args) {
    const std::string out = m_directory + "/stdout.txt";
    m_pid = fork();
    if (m_pid == 0) {
        if (chdir(m_directory.c_str()) != 0) {
            _exit(126);
        }
        // Standard output and standard error share one file, and each start truncates it.
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            ::close(fd);
        }
        // The test's own sockets (fake web services, handlers) must not live
        // on in the program: a stopped service's listener would go on
        // taking connections there.
        close_range(3, ~0U, 0);
        if (m_service) {
            setenv("SYSTEMD_EXEC_PID", std::to_string(getpid()).c_str(), 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(m_program.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(m_program.c_str(), argv.data());
        _exit(127);
    }
}

// A cached code is returned at once, and a run that never started gives -1. Even with a zero wait,
// waitpid is called once. Death by a signal maps to 128 + signal, so SIGTERM (15) gives 143.
int ProgramRun::wait_exit(std::chrono::milliseconds wait) {
    if (m_exit_code >= 0 || m_pid <= 0) {
        return m_exit_code;
    }
    const auto end = Clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exit_code;
        }
        if (Clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

void ProgramRun::terminate() {
    if (m_pid > 0 && m_exit_code < 0) {
        kill(m_pid, SIGTERM);
    }
}

bool ProgramRun::running() {
    return wait_exit(std::chrono::milliseconds(0)) < 0;
}

std::string ProgramRun::log_text() const {
    return read_file(m_log_directory + "/NO_IDENT.log");
}

std::string ProgramRun::stdout_text() const {
    return read_file(m_directory + "/stdout.txt");
}

bool ProgramRun::wait_for_log(const std::string& text, std::chrono::milliseconds wait) const {
    return wait_for_log_from(text, 0, wait) != std::string::npos;
}

// The search runs before the time check, so there is always at least one look. A caller can pass a
// previous match position plus one to find a later occurrence.
std::size_t ProgramRun::wait_for_log_from(const std::string& text, std::size_t offset,
                                          std::chrono::milliseconds wait) const {
    const auto end = Clock::now() + wait;
    for (;;) {
        const std::size_t at = log_text().find(text, offset);
        if (at != std::string::npos || Clock::now() >= end) {
            return at;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

// The port is taken from the first occurrence of the prefix. strtoul stops at the first non-digit,
// so "localhost:40123\r\n" gives 40123.
std::uint16_t ProgramRun::wait_for_port(const std::string& prefix,
                                        std::chrono::milliseconds wait) const {
    if (!wait_for_log(prefix, wait)) {
        return 0;
    }
    const std::string log = log_text();
    const std::size_t at = log.find(prefix) + prefix.size();
    return static_cast<std::uint16_t>(std::strtoul(log.c_str() + at, nullptr, 10));
}

// fread loops until end of file, so this blocks until the command exits; curl's --max-time is what
// bounds it. If popen fails, the result is empty.
std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

LineClient::~LineClient() {
    close();
}

bool LineClient::connect(std::uint16_t port) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool LineClient::send(const std::string& text) {
    return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
}

// A poll timeout or poll error returns true: nothing was read, but the peer is not known to be
// closed. A recv result of 0 or less marks the connection closed.
bool LineClient::read_some(std::chrono::milliseconds wait) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        m_closed = true;
        return false;
    }
    m_received.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::string LineClient::read_until(const std::string& suffix, std::chrono::milliseconds wait,
                                   bool anywhere) {
    const auto end = Clock::now() + wait;
    auto done = [&] {
        if (anywhere) {
            return m_received.find(suffix) != std::string::npos;
        }
        return m_received.size() >= suffix.size() &&
               m_received.compare(m_received.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    while (!done() && !m_closed) {
        // The remaining time is recomputed on each pass, so all reads together stay within the one
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || !read_some(left)) {
            break;
        }
    }
    return m_received;
}

bool LineClient::wait_closed(std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    while (!m_closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // Data that arrives while waiting is kept in m_received.
        read_some(left);
    }
    return true;
}

void LineClient::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// The TakenPort is released when this returns, so the port is only known to have been free, and it
// is 0 if binding failed.
std::uint16_t free_port() {
    if (const std::uint16_t port = testsupport::reserved_port()) {
        return port;
    }
    TakenPort taken;
    return taken.port();
}

TakenPort::TakenPort() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel choose a port, and getsockname reads the chosen one back
    // into address.
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(m_fd, 1) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_port = ntohs(address.sin_port);
    }
}

TakenPort::~TakenPort() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

}  // namespace clienttest
