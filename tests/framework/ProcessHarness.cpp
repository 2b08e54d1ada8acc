/*
 * Starts a test program in a forked child and collects its standard output and error until both
 * pipes close, enforcing a deadline and an optional stop string. run_child builds argv and the
 * environment before the fork, so the child only redirects descriptors, changes directory and
 * calls execve. The one value the child fills in, SYSTEMD_EXEC_PID, goes into a buffer that envp
 * already points to. The parent polls both pipes and, when given, a SyslogCapture descriptor,
 * reading with read_some and draining the capture as records arrive and once more after waitpid. A
 * failure to create a pipe or to fork returns a ChildRun whose pid is still -1.
 */
#include "tests/framework/ProcessHarness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace kpxtest {

namespace {

// Compares only the prefix's bytes, so the prefix "SYSTEMD_EXEC_PID=" matches that variable
// whatever its value.
bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Writes "SYSTEMD_EXEC_PID=<pid>" into buffer without allocating.
void format_pid_variable(char* buffer, pid_t pid) {
    static const char kName[] = "SYSTEMD_EXEC_PID=";
    std::memcpy(buffer, kName, sizeof kName - 1);
    // A 64-bit unsigned long has at most 20 decimal digits. With the 17-byte name and the
    // terminator, the result fits the 64-byte buffer the caller passes.
    char digits[24];
    int n = 0;
    unsigned long value = static_cast<unsigned long>(pid);
    // Digits come out least significant first: pid 4072 is stored as 2, 7, 0, 4 and copied back
    // from the end. The do-while writes "0" for a value of zero.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char* at = buffer + sizeof kName - 1;
    while (n > 0) {
        *at++ = digits[--n];
    }
    *at = '\0';
}

// Reads what is there; false at end of file or error.
bool read_some(int fd, std::string& into) {
    // Makes one successful read per call, so the caller's poll loop decides when to read again.
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        // A read interrupted by a signal is retried. End of file (0) and any other error both
        // report the stream as finished.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

}  // namespace

ChildRun run_child(const std::string& program, const ChildLaunch& launch) {
    ChildRun result;

    // The pointers refer to program and launch.args, which outlive the child's execve because both
    // are held by reference for the whole call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : launch.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    // The buffer is listed in envp before the fork and filled only in the child, with the child's
    // own pid, so the parent never needs to know the pid in advance.
    char pid_variable[64] = {};
    std::vector<char*> envp;
    // launch.env replaces the caller's variables of the same names.
    std::vector<std::string> replaced = {"SYSTEMD_EXEC_PID="};
    for (const std::string& e : launch.env) {
        // "KPX_UNIT_DIR=/x/units" yields "KPX_UNIT_DIR=". Keeping the '=' stops the prefix from
        // also matching a longer name such as KPX_UNIT_DIR2.
        replaced.push_back(e.substr(0, e.find('=') + 1));
    }
    for (char** e = environ; *e != nullptr; ++e) {
        bool keep = true;
        for (const std::string& name : replaced) {
            // Once any prefix matches, keep stays false and the inherited variable is dropped.
            keep = keep && !starts_with(*e, name.c_str());
        }
        if (keep) {
            envp.push_back(*e);
        }
    }
    for (const std::string& e : launch.env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    if (launch.as_service) {
        envp.push_back(pid_variable);
    }
    envp.push_back(nullptr);

    int out[2];
    int err[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program. The dup2 copies made in the child
    // do not carry the flag, so descriptors 1 and 2 survive execve.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    // The child's standard input becomes /dev/null. If the open fails, the child keeps the
    // caller's standard input.
    int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    bool out_open = true;
    if (launch.stdout_closed) {
        // Before the fork, so the child never holds a reader either.
        close(out[0]);
        out_open = false;
    }

    pid_t pid = fork();
    if (pid == 0) {
        if (launch.as_service) {
            format_pid_variable(pid_variable, getpid());
        }
        if (null_in >= 0) {
            dup2(null_in, 0);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Distinct exit codes tell which step failed: 126 for the syslog redirect, 125 for chdir,
        // 127 for execve.
        if (launch.capture != nullptr && !launch.capture->redirect_in_child()) {
            _exit(126);
        }
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) {
            _exit(125);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (null_in >= 0) {
        close(null_in);
    }
    // The parent must drop its write ends, or read would never see end of file on these pipes.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        if (out_open) {
            close(out[0]);
        }
        close(err[0]);
        return result;
    }
    result.pid = pid;

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(launch.deadline_ms);
    bool err_open = true;
    bool stopped = false;
    // The loop ends only when both pipes have closed. The child exiting is not enough while
    // something else still holds a write end.
    while (out_open || err_open) {
        // The set is rebuilt on every pass because closed pipes drop out; an index of -1 marks a
        // descriptor that is not in the set.
        pollfd fds[3];
        nfds_t count = 0;
        int out_index = -1;
        int err_index = -1;
        int log_index = -1;
        if (out_open) {
            out_index = static_cast<int>(count);
            fds[count++] = {out[0], POLLIN, 0};
        }
        if (err_open) {
            err_index = static_cast<int>(count);
            fds[count++] = {err[0], POLLIN, 0};
        }
        if (launch.capture != nullptr) {
            log_index = static_cast<int>(count);
            fds[count++] = {launch.capture->descriptor(), POLLIN, 0};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Past the deadline, SIGKILL is sent once. Polling then goes on in one-second waits until
        // the pipes close.
        if (left <= 0 && !result.timed_out) {
            result.timed_out = true;
            kill(pid, SIGKILL);
        }
        int ready = poll(fds, count, left > 0 ? static_cast<int>(left) : 1000);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // revents also reports hang-up and error. read_some then returns false, and the pipe
        // counts as closed.
        if (out_index >= 0 && fds[out_index].revents != 0) {
            out_open = read_some(out[0], result.out);
        }
        if (err_index >= 0 && fds[err_index].revents != 0) {
            err_open = read_some(err[0], result.err);
        }
        if (log_index >= 0 && fds[log_index].revents != 0) {
            launch.capture->drain();
        }
        // The search covers everything gathered so far, so stop text split across two reads still
        // matches. SIGTERM is sent at most once.
        if (!stopped && !launch.stop_after.empty() &&
            result.out.find(launch.stop_after) != std::string::npos) {
            stopped = true;
            kill(pid, SIGTERM);
        }
    }
    // When stdout_closed is set, the read end was closed before the fork.
    if (!launch.stdout_closed) {
        close(out[0]);
    }
    close(err[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports 128 plus its number, for example 137 for SIGKILL.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A last drain after the child is reaped picks up records written just before it ended.
    if (launch.capture != nullptr) {
        launch.capture->drain();
    }
    return result;
}

}  // namespace kpxtest
