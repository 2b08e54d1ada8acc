#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/platform/SyslogCapture.h"

namespace kpxtest {

// What a run of the process test program did.
struct ChildRun {
    pid_t pid = -1;
    int exit_code = -1;  // the exit status, or 128 + the signal that ended it
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// How to start it.
struct ChildLaunch {
    std::vector<std::string> args;  // after the program name
    std::string cwd;                // directory the child starts in
    std::vector<std::string> env;   // NAME=VALUE added to the environment
    // Make the child look started by systemd (SYSTEMD_EXEC_PID = its pid).
    bool as_service = false;
    // Receives the child's syslog records (redirected in the child).
    SyslogCapture* capture = nullptr;
    // Sends SIGTERM once standard output holds this text (empty: never).
    std::string stop_after;
    // Standard output is a pipe whose reader has already gone.
    bool stdout_closed = false;
    // Bound on the whole run; the child is killed when it is exceeded.
    int deadline_ms = 120000;
};

// Runs program with launch's settings and collects its output until it ends.
// The environment is the caller's less SYSTEMD_EXEC_PID, with launch.env
// replacing variables of the same names.
ChildRun run_child(const std::string& program, const ChildLaunch& launch);

}  // namespace kpxtest
