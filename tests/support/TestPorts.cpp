#include "tests/support/TestPorts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <random>
#include <string>

namespace testsupport {

namespace {

// The lowest port the kernel hands out to outgoing connections.
std::uint16_t ephemeral_low() {
    unsigned low = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%u", &low) != 1) {
            low = 32768;
        }
        std::fclose(range);
    }
    return static_cast<std::uint16_t>(low);
}

bool bindable(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Test processes running alongside pick from the same range: a port is
// theirs only while they hold its lock file, which this process keeps until
// it ends (the kernel lets go of the lock when it does, however it ends). So
// a port a test frees and binds again (a peer stopped and restarted) is never
// handed to another test meanwhile.
bool reserved(std::uint16_t port) {
    static const bool made = [] {
        ::mkdir("/tmp/kpx-test-ports", 0777);
        ::chmod("/tmp/kpx-test-ports", 01777);
        return true;
    }();
    (void)made;
    const std::string path = "/tmp/kpx-test-ports/" + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return true;  // nowhere to record it: the bind check alone decides
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open: the lock lasts the process
}

}  // namespace

std::uint16_t reserved_port() {
    const std::uint16_t high = ephemeral_low();
    if (high > 10001) {
        std::mt19937 pick(std::random_device{}());
        std::uniform_int_distribution<unsigned> ports(10000, high - 1u);
        for (int attempt = 0; attempt < 64; ++attempt) {
            const auto port = static_cast<std::uint16_t>(ports(pick));
            if (bindable(port) && reserved(port)) {
                return port;
            }
        }
    }
    return 0;
}

}  // namespace testsupport
