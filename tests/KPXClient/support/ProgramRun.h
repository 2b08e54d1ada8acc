#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace clienttest {

// The KPXClient program run as a child in a directory of its own: its
// standard output goes to "stdout.txt" there, its log to NO_IDENT.log (in
// log_directory when the run's "-wd" names another one). The destructor
// kills a child that is still running.
class ProgramRun {
public:
    ProgramRun(std::string program, std::string directory, std::string log_directory = "");
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    void start(const std::vector<std::string>& args);
    // Before start: the child is told it was started by the service manager
    // (SYSTEMD_EXEC_PID is its own process id), as "-service" requires.
    void as_service() { m_service = true; }
    // Sends SIGTERM to a running child.
    void terminate();
    // The exit code (128 + signal when killed by one), or -1 when the child
    // has not ended within the wait.
    int wait_exit(std::chrono::milliseconds wait);
    bool running();

    std::string log_text() const;
    std::string stdout_text() const;
    // Waits, bounded, until the log holds text; true when it does.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds wait) const;
    // Waits, bounded, until the log holds text at or after offset; where it
    // starts, or npos.
    std::size_t wait_for_log_from(const std::string& text, std::size_t offset,
                                  std::chrono::milliseconds wait) const;
    // The number after `prefix` in the first log line that has it (0: none
    // within the wait).
    std::uint16_t wait_for_port(const std::string& prefix, std::chrono::milliseconds wait) const;

    const std::string& directory() const { return m_directory; }

private:
    std::string m_program;
    std::string m_directory;
    std::string m_log_directory;
    pid_t m_pid = -1;
    int m_exit_code = -1;
    bool m_service = false;
};

// A TCP client of the program's consoles on loopback.
class LineClient {
public:
    LineClient() = default;
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connect(std::uint16_t port);
    bool send(const std::string& text);
    // Reads until the received text ends with `suffix` (or holds it, when
    // anywhere is set), the peer closes or the wait ends; returns all
    // received so far.
    std::string read_until(const std::string& suffix, std::chrono::milliseconds wait,
                           bool anywhere = false);
    // Waits until the peer closes; true when it did.
    bool wait_closed(std::chrono::milliseconds wait);
    const std::string& received() const { return m_received; }
    void close();

private:
    // One bounded wait for data; false when the peer closed.
    bool read_some(std::chrono::milliseconds wait);

    int m_fd = -1;
    bool m_closed = false;
    std::string m_received;
};

// Runs a shell command (curl) and returns what it printed.
std::string command_output(const std::string& command);

// A loopback port that was free a moment ago (for settings that cannot take
// port 0).
std::uint16_t free_port();

// A port on loopback that stays taken while the object lives.
class TakenPort {
public:
    TakenPort();
    ~TakenPort();
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

}  // namespace clienttest
