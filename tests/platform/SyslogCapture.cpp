/*
 * Captures syslog datagrams from a forked child. The constructor makes a temporary directory
 * holding a bound datagram socket and an empty mount point, then forks a probe child to see
 * whether redirection works. A child that calls redirect_in_child gets its own mount namespace in
 * which /dev is a fresh tmpfs, the usual nodes are bound back in, and /dev/log is the socket.
 * drain later moves the queued datagrams into parallel record and priority lists.
 */
#include "tests/platform/SyslogCapture.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace kpxtest {

namespace {

// Device nodes a program may need once /dev is replaced.
const char* const kDevices[] = {"null", "zero", "full", "random", "urandom", "tty"};

// Bind mounts need an existing target, so an empty file is created at to and closed at once, then
// from is mounted over it; false if either step fails.
bool bind_node(const char* from, const char* to) {
    int fd = open(to, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return mount(from, to, nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

// Each early return leaves m_available false; the destructor removes whatever paths were already
// recorded.
SyslogCapture::SyslogCapture() : m_fd(-1), m_available(false) {
    char dir[] = "/tmp/kpx-syslog-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return;
    m_dir = dir;
    m_socket_path = m_dir + "/log";
    m_old_dev = m_dir + "/dev";
    if (mkdir(m_old_dev.c_str(), 0700) != 0)
        return;

    // Non-blocking so that drain stops when the queue is empty instead of waiting.
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL that is copied below.
    if (m_socket_path.size() >= sizeof addr.sun_path)
        return;
    std::memcpy(addr.sun_path, m_socket_path.c_str(), m_socket_path.size() + 1);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return;

    // The probe child runs the redirection in its own namespace and exits, so the parent's mounts
    // are untouched; exit status 0 marks the capture usable.
    pid_t probe = fork();
    if (probe == 0)
        _exit(redirect_in_child() ? 0 : 1);
    int status = 0;
    if (probe > 0 && waitpid(probe, &status, 0) == probe) {
        m_available = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
}

SyslogCapture::~SyslogCapture() {
    if (m_fd >= 0)
        close(m_fd);
    // The socket file goes first, since rmdir only removes empty directories.
    if (!m_socket_path.empty())
        unlink(m_socket_path.c_str());
    if (!m_old_dev.empty())
        rmdir(m_old_dev.c_str());
    if (!m_dir.empty())
        rmdir(m_dir.c_str());
}

bool SyslogCapture::redirect_in_child() const {
    if (m_fd < 0)
        return false;
    if (unshare(CLONE_NEWNS) != 0)
        return false;
    // Making every mount private keeps the mounts below from propagating back to the parent's
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    // Keep the real /dev reachable, put a fresh one in its place, and bind
    // the usual nodes back before adding our log socket.
    const char* old_dev = m_old_dev.c_str();
    // The real /dev stays reachable under m_old_dev after the tmpfs hides it.
    if (mount("/dev", old_dev, nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return false;
    if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0)
        return false;
    char from[512];
    char to[64];
    for (const char* name : kDevices) {
        // Room for old_dev, the slash, name and the NUL.
        if (std::strlen(old_dev) + std::strlen(name) + 2 > sizeof from)
            return false;
        std::strcpy(from, old_dev);
        std::strcat(from, "/");
        std::strcat(from, name);
        std::strcpy(to, "/dev/");
        std::strcat(to, name);
        // Nodes the host lacks are skipped rather than treated as failure.
        if (access(from, F_OK) == 0 && !bind_node(from, to))
            return false;
    }
    if (symlink("/proc/self/fd", "/dev/fd") != 0)
        return false;
    // Binding the socket's file onto /dev/log makes datagrams sent there arrive on m_fd.
    return bind_node(m_socket_path.c_str(), "/dev/log");
}

void SyslogCapture::drain() {
    if (m_fd < 0)
        return;
    char buffer[4096];
    for (;;) {
        // Ends on 0 or on any error other than EINTR, including the would-block error once the
        // queue is empty.
        ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::string record(buffer, static_cast<std::size_t>(n));
        int priority = -1;
        std::string::size_type close_angle = record.find('>');
        // For "<30>Jan  1 00:00:00 TAG[7]: hi" the priority is 30 (atoi stops at '>'). The
        // 16-character time stamp, with its space at index 15, is then cut, leaving "TAG[7]: hi".
        // A record without a leading '<' is kept whole with priority -1.
        if (!record.empty() && record[0] == '<' && close_angle != std::string::npos) {
            priority = std::atoi(record.c_str() + 1);
            record.erase(0, close_angle + 1);
            // "Mmm dd hh:mm:ss " follows the priority.
            if (record.size() > 16 && record[15] == ' ')
                record.erase(0, 16);
        }
        // Both vectors grow together, so index i of each describes the same record.
        m_priorities.push_back(priority);
        m_records.push_back(record);
    }
}

}  // namespace kpxtest
