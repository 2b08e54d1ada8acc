/*
 * Runs a loopback UDP name server on its own thread. The constructor binds an ephemeral port and
 * starts serve, which reads each query, takes the first question's name and counts it under the
 * mutex. It then answers, drops or parks the query by that name's rule. release answers the parked
 * queries with the rules current at that moment, and wait_queries sleeps until serve signals a new
 * count.
 */
#ifndef TESTS_SUPPORT_DNSPEER_H_
#define TESTS_SUPPORT_DNSPEER_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A name server for tests on 127.0.0.1 (UDP, an ephemeral port), so that
// resolvers under test never ask the system's one. Each name is answered as
// set: an A record, NXDOMAIN, never (silent: the default), or held until
// release(). Counts the queries per name.
class DnsPeer {
public:
    // SILENT is what an unset name gets: counted, never stored, never answered.
    enum class Mode { SILENT, ADDRESS, NXDOMAIN, HOLD };

    DnsPeer() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding port 0 lets the kernel pick the port, which getsockname then reports.
        socklen_t length = sizeof local;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            ::pipe2(m_stop, O_CLOEXEC) != 0) {
            // On any failure no thread starts and m_port stays 0.
            return;
        }
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~DnsPeer() {
        if (m_thread.joinable()) {
            // Any byte on the pipe wakes serve's poll, which then returns.
            const char stop = 's';
            (void)!::write(m_stop[1], &stop, 1);
            m_thread.join();
        }
        // Also runs when the constructor failed; descriptors never opened are still -1 and are
        // skipped.
        for (int fd : {m_fd, m_stop[0], m_stop[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    DnsPeer(const DnsPeer&) = delete;
    DnsPeer& operator=(const DnsPeer&) = delete;

    // 0 when the peer could not be set up.
    std::uint16_t port() const { return m_port; }
    // The resolver's server list naming this peer.
    std::string servers() const { return "127.0.0.1:" + std::to_string(m_port); }

    // address in host byte order (ADDRESS).
    void set(const std::string& name, Mode mode, std::uint32_t address = 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names[name] = Rule{mode, address};
    }

    // Answers the held queries as their names are set now.
    void release() {
        // Replies go out after the lock is released, since reply takes the same mutex to read the
        // rule.
        std::vector<Held> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            held.swap(m_held);
        }
        for (Held& h : held) {
            reply(h.query, h.name, h.from);
        }
    }

    int queries(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A name never asked reads 0, because operator[] inserts it.
        return m_counts[name];
    }
    int all_queries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_total;
    }
    // Waits (bounded) until the name has been asked at least count times.
    bool wait_queries(const std::string& name, int count,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is rechecked on each notify from serve; false when the bound expires
        // first.
        return m_changed.wait_for(lock, bound, [&] { return m_counts[name] >= count; });
    }

private:
    struct Rule {
        Mode mode = Mode::SILENT;
        std::uint32_t address = 0;
    };
    struct Held {
        std::vector<std::uint8_t> query;
        std::string name;
        sockaddr_in from;
    };

    void serve() {
        for (;;) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            // Stops on a poll error or once the stop pipe is readable, even if a query is also
            // waiting.
            if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
                return;
            }
            std::vector<std::uint8_t> query(1500);
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, query.data(), query.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            // Shorter than the 12-byte header: dropped without being counted.
            if (n < 12) {
                continue;
            }
            query.resize(static_cast<std::size_t>(n));
            std::string name;
            if (!question_name(query, &name)) {
                continue;
            }
            bool hold = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Counted before the mode is chosen, so held and silent queries count too.
                ++m_counts[name];
                ++m_total;
                const Mode mode = m_names.count(name) ? m_names[name].mode : Mode::SILENT;
                if (mode == Mode::HOLD) {
                    m_held.push_back(Held{query, name, from});
                    hold = true;
                } else if (mode == Mode::SILENT) {
                    hold = true;
                }
                m_changed.notify_all();
            }
            if (!hold) {
                reply(query, name, from);
            }
        }
    }

    // The first question's name (dotted, as asked) and the end of the
    // question in *end.
    static bool question_name(const std::vector<std::uint8_t>& query, std::string* name,
                              std::size_t* end = nullptr) {
        // Labels start after the 12-byte header; each is a length byte followed by that many
        // characters, and a zero byte ends them. For "a.b" (1 'a' 1 'b' 0), at moves through 12,
        // 14 and 16, and end becomes 21.
        std::size_t at = 12;
        name->clear();
        while (at < query.size() && query[at] != 0) {
            const std::size_t length = query[at];
            // A length over 63, or a label running past the datagram, marks the query malformed.
            if (length > 63 || at + 1 + length > query.size()) {
                return false;
            }
            if (!name->empty()) {
                *name += '.';
            }
            name->append(reinterpret_cast<const char*>(&query[at + 1]), length);
            at += 1 + length;
        }
        if (at + 5 > query.size()) {
            return false;
        }
        if (end != nullptr) {
            *end = at + 5;  // the root label, type and class
        }
        return true;
    }

    void reply(const std::vector<std::uint8_t>& query, const std::string& name,
               const sockaddr_in& from) {
        Rule rule;
        {
            // Read under the lock because set may change the rule from the test thread.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_names.count(name)) {
                rule = m_names[name];
            }
        }
        std::size_t end = 0;
        std::string ignored;
        question_name(query, &ignored, &end);
        // The answer reuses only the header and first question, which matches the zero
        // additional-record count set below.
        std::vector<std::uint8_t> answer(query.begin(), query.begin() + end);
        const bool found = rule.mode != Mode::NXDOMAIN;
        // Byte 2 sets the response bit and keeps only the query's recursion-desired bit. Byte 3
        // sets recursion-available and rcode 0, or 3 for NXDOMAIN.
        answer[2] = static_cast<std::uint8_t>(0x80 | (query[2] & 0x01));  // QR, RD as asked
        answer[3] = static_cast<std::uint8_t>(0x80 | (found ? 0 : 3));    // RA, NXDOMAIN
        // Question, answer, authority and additional counts as big-endian pairs: one question, and
        // one answer when found.
        const std::uint8_t counts[8] = {0, 1, 0, static_cast<std::uint8_t>(found), 0, 0, 0, 0};
        std::copy(counts, counts + 8, answer.begin() + 4);
        if (found) {
            const std::uint32_t a = rule.address;
            // 0xC0 0x0C is a compression pointer to offset 12, the question's name. Address bytes
            // go out most significant first, so 0x7F000001 becomes 127.0.0.1.
            const std::uint8_t record[16] = {0xC0,
                                             0x0C,  // the question's name
                                             0,
                                             1,
                                             0,
                                             1,  // A, IN
                                             0,
                                             0,
                                             0,
                                             60,  // TTL
                                             0,
                                             4,  // length
                                             static_cast<std::uint8_t>(a >> 24),
                                             static_cast<std::uint8_t>(a >> 16),
                                             static_cast<std::uint8_t>(a >> 8),
                                             static_cast<std::uint8_t>(a)};
            answer.insert(answer.end(), record, record + 16);
        }
        ::sendto(m_fd, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                 sizeof from);
    }

    int m_fd = -1;
    // serve polls the read end; only the destructor writes to the write end.
    int m_stop[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::thread m_thread;
    // Guards m_names, m_counts, m_held and m_total, which serve and the test thread share.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Rule> m_names;
    std::map<std::string, int> m_counts;
    std::vector<Held> m_held;
    int m_total = 0;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_DNSPEER_H_
