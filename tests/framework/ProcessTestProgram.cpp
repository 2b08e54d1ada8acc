// A small application on ONX::Process for the process tests. The first
// argument, unless it begins with "-", chooses what the application does:
//
//   (none), run  start up, log a line and return
//   reject       valid_arguments() refuses the command line
//   throw-onx    process_startup throws an ONX::Exception
//   throw-std    process_startup throws a std::runtime_error
//   throw-other  process_startup throws an int
//   wait         log a line, print "ready" and block until the process ends
//   straggler    start a thread that goes on logging for 4 s, longer than
//                the process's exit wait, and then logs "straggler finished"
//   stuck        start a thread that never ends; main returns 3 instead of
//                what start() returned
//   end-fails    process_shutdown makes the stop watcher's end event refuse
//                writes and prints "end event broken"; main returns 4
//
// process_startup writes "process.report" into the working directory:
// cwd=<directory>, nice=<value>, thread=<main|other>, and
// management=<host>|<port>|<group>|<enabled> as the log manager's alarm
// forwarder holds them; process_shutdown adds "shutdown".
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "framework/ActiveObject.h"
#include "framework/Exception.h"
#include "framework/LogHandle.h"
#include "framework/LogManager.h"
#include "framework/Process.h"
#include "framework/zok/AlarmForwarder.h"

namespace {

// A thread still stopping when the application has returned, as a component
// that waits for its workers is.
class Straggler : public ONX::ActiveObject {
public:
    void run() override {
        ONX::LogHandle log("Straggler");
        for (int i = 0; i < 40; ++i) {
            ONX_LOG_INFO(log, ONX::logmask_t(), this, "straggler still stopping " << i);
            platform::Thread::sleep_ms(100);
        }
        ONX_LOG_INFO(log, ONX::logmask_t(), this, "straggler finished");
        delete this;
    }
};

// A thread that never ends: blocked for good in its run().
class Stuck : public ONX::ActiveObject {
public:
    void run() override {
        for (;;) {
            pause();
        }
    }
};

// The stop watcher's end event (the process's first eventfd) made to refuse
// writes: its descriptor now names the read end of a pipe whose write end
// stays open, which is never readable either, so that nothing but its own
// signal wakes the watcher any more.
bool break_end_event() {
    int event = -1;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(fds)) {
            const std::string path = std::string("/proc/self/fd/") + e->d_name;
            char target[64];
            const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            if (n > 0 &&
                std::string(target, static_cast<std::size_t>(n)) == "anon_inode:[eventfd]") {
                const int fd = std::atoi(e->d_name);
                event = event < 0 || fd < event ? fd : event;
            }
        }
        closedir(fds);
    }
    int silent[2];
    if (event < 0 || pipe2(silent, O_CLOEXEC) != 0) {
        return false;
    }
    const bool broken = dup2(silent[0], event) == event;
    close(silent[0]);
    return broken;
}

class TestProcess : public ONX::Process {
public:
    TestProcess(int argc, char** argv) : ONX::Process(argc, argv) {
        if (argc > 1 && argv[1][0] != '-') {
            m_action = argv[1];
        }
    }

protected:
    void process_startup() override {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            std::strcpy(cwd, "?");
        }
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        const bool main_thread = syscall(SYS_gettid) == getpid();
        {
            std::ofstream report("process.report");
            report << "cwd=" << cwd << "\nnice=" << nice
                   << "\nthread=" << (main_thread ? "main" : "other")
                   << "\nmanagement=" << management() << "\n";
        }

        ONX::LogHandle log("TestProcess");
        ONX_LOG_INFO(log, ONX::logmask_t(), this, "application started: " << m_action);
        if (m_action == "throw-onx") {
            throw ONX::Exception("TestException: start-up failed", "TestProcess", 7);
        }
        if (m_action == "throw-std") {
            throw std::runtime_error("start-up failed");
        }
        if (m_action == "throw-other") {
            throw 42;
        }
        if (m_action == "straggler") {
            (new Straggler)->start();
        }
        if (m_action == "stuck") {
            (new Stuck)->start();
        }
        if (m_action == "wait") {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            for (;;) {
                pause();
            }
        }
    }

    void process_shutdown() override {
        std::ofstream("process.report", std::ios::app) << "shutdown\n";
        if (m_action == "end-fails" && break_end_event()) {
            std::fputs("end event broken\n", stdout);
            std::fflush(stdout);
        }
    }

    bool valid_arguments() override { return m_action != "reject"; }

    void configure_management(const std::string& host, std::int32_t port, const std::string& group,
                              bool connect) override {
        zok::AlarmForwarder& forwarder = zok::AlarmForwarder::of(*ONX::LogManager::instance());
        forwarder.zok_configure(host, port, group);
        if (connect) {
            forwarder.zok_connect();
        }
    }

private:
    static std::string management() {
        zok::AlarmForwarder& forwarder = zok::AlarmForwarder::of(*ONX::LogManager::instance());
        return forwarder.zok_host() + "|" + std::to_string(forwarder.zok_port()) + "|" +
               forwarder.zok_group() + "|" + (forwarder.zok_enabled() ? "1" : "0");
    }

    std::string m_action = "run";
};

}  // namespace

int main(int argc, char** argv) {
    TestProcess process(argc, argv);
    const int code = process.start();
    // Seen only when the process object's end lets main return.
    if (argc > 1 && std::strcmp(argv[1], "stuck") == 0) {
        return 3;
    }
    return argc > 1 && std::strcmp(argv[1], "end-fails") == 0 ? 4 : code;
}
