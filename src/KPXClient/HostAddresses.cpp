/*
 * Resolves host names to dotted IPv4 texts without blocking the caller, caching each answer. find
 * answers numeric texts at once, otherwise serves the cache or starts an asynchronous look-up
 * whose callback only queues the result under the mutex and calls the wake function; collect
 * applies queued results when find or take_answered next runs. Each entry has a good-until
 * deadline, an earlier refresh time for background renewal, and a failure deadline.
 */
#include "src/KPXClient/HostAddresses.h"

#include <algorithm>
#include <utility>

#include "platform/Resolver.h"

namespace PLUV {

HostAddresses::HostAddresses(std::function<void()> wake, const std::string& servers,
                             const ONX::TimeSource& clock)
    : m_wake(std::move(wake)), m_clock(clock) {
    // A start failure is kept as the error every later ask reports, so no look-up is attempted; an
    // unnamed failure gets a default text.
    if (m_resolver.start(servers, &m_start_error) == platform::AsyncResolver::OK) {
        m_start_error.clear();
    } else if (m_start_error.empty()) {
        m_start_error = "name resolver not started";
    }
}

HostAddresses::~HostAddresses() {
    stop();
}

void HostAddresses::stop() {
    m_resolver.stop();
}

std::int64_t HostAddresses::now_ms() const {
    return static_cast<std::int64_t>(m_clock.monotonic_us() / 1000);
}

HostAddresses::Answer HostAddresses::find(const std::string& host) {
    std::uint32_t numeric = 0;
    // Numeric addresses skip the cache and the resolver.
    if (platform::Resolver::numeric_address(host, &numeric)) {
        return Answer{State::READY, platform::Resolver::dotted(numeric), std::string()};
    }
    // Results that arrived since the last call are applied first, so the entry read below is
    // current.
    collect();
    const std::int64_t now = now_ms();
    prune(now);
    Entry& entry = m_entries[host];
    // Live: an address before its good-until deadline, served even while a renewal runs.
    const bool live = !entry.address.empty() && now < entry.good_until_ms;
    if (live) {
        if (!entry.asking && now >= entry.refresh_at_ms) {
            ask(host, entry, now);  // a failure to start keeps the address
        }
        return Answer{State::READY, entry.address, std::string()};
    }
    if (entry.asking) {
        return Answer{State::PENDING, std::string(), std::string()};
    }
    // A recent failure is repeated without asking again until its failure deadline passes.
    if (!entry.error.empty() && now < entry.failed_until_ms) {
        return Answer{State::FAILED, std::string(), entry.error};
    }
    if (!ask(host, entry, now)) {
        return Answer{State::FAILED, std::string(), entry.error};
    }
    return Answer{State::PENDING, std::string(), std::string()};
}

std::vector<std::string> HostAddresses::take_answered() {
    collect();
    std::vector<std::string> answered;
    answered.swap(m_answered);
    return answered;
}

bool HostAddresses::ask(const std::string& host, Entry& entry, std::int64_t now) {
    // The callback holds this and a copy of host; it only queues, since it may come from another
    // thread.
    const bool taken = m_start_error.empty() &&
                       m_resolver.lookup(host, [this, host](int error, std::uint32_t address,
                                                            const std::string& text) {
                           arrived(host, error, address, text);
                       });
    if (taken) {
        entry.asking = true;
        return true;
    }
    // Without a live address the start failure is cached like a failed look-up; with one, the
    // address stays and only the renewal is postponed.
    if (entry.address.empty() || now >= entry.good_until_ms) {
        entry.address.clear();
        entry.error = m_start_error.empty() ? "name resolver stopped" : m_start_error;
        entry.failed_until_ms = now + kNegativeMs;
    } else {
        entry.refresh_at_ms = now + kNegativeMs;
    }
    return false;
}

void HostAddresses::arrived(const std::string& host, int error, std::uint32_t address,
                            const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mailbox.push_back(Result{host, error, address, text});
    }
    // Results are applied only by find or take_answered, so the owner is woken to call one of
    // them.
    if (m_wake) {
        m_wake();
    }
}

void HostAddresses::collect() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mailbox.empty()) {
            return;
        }
        // Swapping the queue out keeps the lock short; results are applied after it is released.
        m_taken.swap(m_mailbox);
    }
    const std::int64_t now = now_ms();
    for (Result& result : m_taken) {
        apply(result, now);
    }
    m_taken.clear();
}

void HostAddresses::apply(Result& result, std::int64_t now) {
    Entry& entry = m_entries[result.host];
    entry.asking = false;
    if (result.error == platform::AsyncResolver::OK) {
        entry.address = platform::Resolver::dotted(result.address);
        entry.good_until_ms = now + kPositiveMs;
        entry.refresh_at_ms = now + kRefreshMs;
        entry.error.clear();
    } else if (!entry.address.empty() && now < entry.good_until_ms) {
        // A failed renewal: the address still lives; ask again a little later.
        entry.refresh_at_ms = now + kNegativeMs;
    } else {
        entry.address.clear();
        entry.error = result.text.empty() ? "name look-up failed" : std::move(result.text);
        entry.failed_until_ms = now + kNegativeMs;
    }
    // Each host is reported once per take_answered, however many results came for it.
    if (std::find(m_answered.begin(), m_answered.end(), result.host) == m_answered.end()) {
        m_answered.push_back(std::move(result.host));
    }
}

void HostAddresses::prune(std::int64_t now) {
    // Pruning runs at most once per kPositiveMs period.
    if (now < m_next_prune_ms) {
        return;
    }
    m_next_prune_ms = now + kPositiveMs;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const Entry& entry = it->second;
        // Kept while a look-up is pending or either deadline is still ahead.
        const bool dead =
            !entry.asking && now >= entry.good_until_ms && now >= entry.failed_until_ms;
        it = dead ? m_entries.erase(it) : std::next(it);
    }
}

}  // namespace PLUV
