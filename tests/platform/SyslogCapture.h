#pragma once

#include <string>
#include <vector>

namespace kpxtest {

// Receives what a child process writes to syslog: the child runs in a mount
// namespace of its own in which /dev/log is this object's datagram socket
// (the rest of /dev is bound back in). Needs the privilege to create mount
// namespaces (root); available() says whether this machine grants it.
class SyslogCapture {
public:
    SyslogCapture();
    ~SyslogCapture();
    SyslogCapture(const SyslogCapture&) = delete;
    SyslogCapture& operator=(const SyslogCapture&) = delete;

    // True when a probe child could redirect its /dev/log here.
    bool available() const { return m_available; }

    // For a forked child, before it execs or logs: redirects /dev/log to the
    // capture socket. Uses only async-signal-safe calls. False on failure.
    bool redirect_in_child() const;

    // The socket, readable while records are queued. The kernel queues few
    // datagrams, so a reader must drain() while a chatty child runs.
    int descriptor() const { return m_fd; }

    // Moves every queued record into records(); never blocks.
    void drain();

    // The message part of each record received, oldest first: the tag, pid
    // and text ("TAG[pid]: TEXT"), without priority and time stamp.
    const std::vector<std::string>& records() const { return m_records; }

    // The priority field of each record ("<30>" -> 30), oldest first.
    const std::vector<int>& priorities() const { return m_priorities; }

private:
    int m_fd;
    bool m_available;
    std::string m_dir;
    std::string m_socket_path;
    std::string m_old_dev;
    std::vector<std::string> m_records;
    std::vector<int> m_priorities;
};

}  // namespace kpxtest
