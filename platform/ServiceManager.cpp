/*
 * Manages systemd unit files in a directory kept open as m_dir, and runs the process as a service.
 * open() must succeed first; create_service and delete_service then work relative to that
 * descriptor through openat and unlinkat. dispatch checks SYSTEMD_EXEC_PID and blocks SIGTERM
 * through Signals. It then starts service_main on a thread that signals an eventfd when it
 * returns, and polls both descriptors on the calling thread. end_process flushes stdio and ends
 * every thread with exit_group.
 */
#include "platform/ServiceManager.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Signals.h"

namespace platform {

const int ServiceManager::kNotStartedByServiceManager = ENOTCONN;

namespace {

const char kDefaultUnitDirectory[] = "/etc/systemd/system";
const char kUnitSuffix[] = ".service";
// Unit names are at most 255 characters, suffix included.
const std::string::size_type kMaxName = 255 - (sizeof kUnitSuffix - 1);

bool has_control_character(const std::string& text) {
    for (unsigned char c : text) {
        // Bytes at or above 0x80 pass, so UTF-8 text is allowed. A line end would start a new line
        // of the unit.
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

int write_all(int fd, const std::string& text) {
    const char* p = text.data();
    std::string::size_type left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::string::size_type>(n);
    }
    return 0;
}

}  // namespace

ServiceManager::ServiceManager() : m_dir(-1) {}

ServiceManager::~ServiceManager() {
    if (m_dir >= 0)
        close(m_dir);
}

std::string ServiceManager::unit_directory() {
    const char* dir = std::getenv("KPX_UNIT_DIR");
    return dir != nullptr && *dir != '\0' ? dir : kDefaultUnitDirectory;
}

int ServiceManager::open() {
    // A second call keeps the descriptor opened first, even if KPX_UNIT_DIR has since changed.
    if (m_dir >= 0)
        return 0;
    // O_DIRECTORY makes the open fail with ENOTDIR when the path is not a directory.
    m_dir = ::open(unit_directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_dir >= 0 ? 0 : errno;
}

bool ServiceManager::valid_name(const std::string& name) {
    if (name.empty() || name.size() > kMaxName)
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == ':' || c == '_' || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string ServiceManager::quote_word(const std::string& word) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(word.size() + 2);
    out += '"';
    for (unsigned char c : word) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '%' || c == '$') {
            out += static_cast<char>(c);
            // For example, the word a%b"c becomes "a%%b\"c".
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            // Bytes are escaped one at a time, so é in UTF-8 becomes \xc3\xa9.
            out += kHex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

int ServiceManager::create_service(const std::string& name, const std::string& description,
                                   const std::string& command_line) {
    if (m_dir < 0)
        return EBADF;
    if (!valid_name(name) || has_control_character(description) ||
        has_control_character(command_line)) {
        return EINVAL;
    }
    std::string text = "[Unit]\nDescription=";
    for (char c : description) {
        text += c;
        // '%' is doubled because systemd expands specifiers in Description=.
        if (c == '%')
            text += '%';
    }
    text += "\n\n[Service]\nType=simple\nExecStart=";
    text += command_line;
    text += '\n';

    const std::string file = name + kUnitSuffix;
    int fd =
        openat(m_dir, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = write_all(fd, text);
    // The unit is on disk before success is reported; after a failed write, fsync is skipped.
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    // A close error is recorded only when no earlier step failed, so the first error is the one
    // returned.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        unlinkat(m_dir, file.c_str(), 0);
    return error;
}

int ServiceManager::delete_service(const std::string& name) {
    if (m_dir < 0)
        return EBADF;
    if (!valid_name(name))
        return ENOENT;
    const std::string file = name + kUnitSuffix;
    return unlinkat(m_dir, file.c_str(), 0) == 0 ? 0 : errno;
}

int ServiceManager::program_path(std::string& path) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        // readlink neither adds a NUL nor reports truncation, so a result that fills the buffer
        // may be cut short. The buffer then doubles: 256, 512, and so on.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            path.assign(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool ServiceManager::started_by_service_manager() {
    const char* pid = std::getenv("SYSTEMD_EXEC_PID");
    if (pid == nullptr || *pid == '\0')
        return false;
    char* end = nullptr;
    // errno is cleared so that an ERANGE from strtol can be noticed.
    errno = 0;
    long value = std::strtol(pid, &end, 10);
    // "123abc" fails the *end check, and a child process that inherited the variable fails the pid
    // check.
    return errno == 0 && *end == '\0' && value == static_cast<long>(getpid());
}

int ServiceManager::dispatch(const std::function<void()>& service_main,
                             const std::function<void(int)>& control) {
    if (!started_by_service_manager())
        return kNotStartedByServiceManager;

    // Created before the service thread starts, so that thread inherits the blocked SIGTERM.
    Signals stop;
    if (stop.error() != 0)
        return stop.error();
    int done = eventfd(0, EFD_CLOEXEC);
    if (done < 0)
        return errno;

    std::thread service;
    try {
        // Taking service_main by reference holds only because dispatch joins the thread before it
        // returns.
        service = std::thread([&service_main, done] {
            service_main();
            const std::uint64_t one = 1;
            // An eventfd accepts only 8-byte writes; the write is retried while a signal
            // interrupts it.
            while (write(done, &one, sizeof one) < 0 && errno == EINTR) {
            }
        });
    } catch (const std::system_error& e) {
        close(done);
        // The std::thread constructor throws system_error when the thread cannot be started.
        return e.code().value();
    }

    pollfd fds[2] = {{stop.descriptor(), POLLIN, 0}, {done, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            // Nothing else can wake this thread: wait for the service instead.
            break;
        }
        if ((fds[0].revents & POLLIN) != 0 && stop.take_stop())
            control(kControlStop);
        // Any event on the eventfd, readable or error, ends the loop.
        if (fds[1].revents != 0)
            break;
    }
    // Joining before the close keeps the thread from writing to a closed or reused descriptor.
    service.join();
    close(done);
    return 0;
}

void ServiceManager::end_process(int code) {
    // exit_group runs no exit handlers, so buffered output would otherwise be lost.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // The system call itself, not _exit(): a sanitizer's _exit() hook would
    // still run its end-of-process checks and report the threads this exit
    // leaves behind on purpose (workers that ended and were not yet joined).
    ::syscall(SYS_exit_group, code);
    // Reached only if the system call returns.
    _exit(code);
}

}  // namespace platform
