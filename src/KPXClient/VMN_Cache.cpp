/*
 * Keeps cached requests in a static map of per-handler deques, each entry stamped with the
 * wall-clock second it was added. add and purge share trim for the count bound. purge then drops
 * entries by age from the front, and resend drains a handler's queue front to back into the
 * client.
 */
#include "src/KPXClient/VMN_Cache.h"

#include "kpxapi/InMessage.h"
#include "src/KPXClient/KPXClient.h"

namespace KPXMSG {

std::map<std::string, std::deque<VMN_Cache::CacheObj>> VMN_Cache::m_cache;
std::uint64_t VMN_Cache::m_message_limit = VMN_Cache::kDefaultLimit;

void VMN_Cache::trim(std::deque<CacheObj>& queue) {
    // A limit of 0 empties the queue; the front holds the oldest entry.
    while (!queue.empty() && queue.size() > m_message_limit) {
        queue.pop_front();
    }
}

void VMN_Cache::add(const std::string& handler,
                    std::shared_ptr<KPXAPI::KPXClientIn::Message> message) {
    // operator[] creates the handler's entry on first use.
    std::deque<CacheObj>& queue = m_cache[handler];
    queue.emplace_back(std::move(message));
    // Held to the limit here, not only at purge time: a busy handler could
    // otherwise grow its queue without bound between two purges.
    trim(queue);
}

void VMN_Cache::purge(double max_age) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (auto& entry : m_cache) {
        std::deque<CacheObj>& queue = entry.second;
        trim(queue);
        // The age is compared as a double; with max_age 0 only entries stamped in the current
        // second stay.
        while (!queue.empty() && static_cast<double>(now - queue.front().m_time_stamp) > max_age) {
            queue.pop_front();
        }
    }
}

void VMN_Cache::resend(const std::string& handler, PLUV::KPXClient& client) {
    const auto found = m_cache.find(handler);
    if (found == m_cache.end()) {
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::deque<CacheObj>& queue = found->second;
    // Stops at the first entry stamped after now, so that entry and everything behind it stay
    // queued.
    while (!queue.empty() && queue.front().m_time_stamp <= now) {
        // Copied out before pop_front destroys the entry; empty pointers are dropped.
        std::shared_ptr<KPXAPI::KPXClientIn::Message> message = queue.front().m_message;
        queue.pop_front();
        if (message) {
            message->m_reply_expected = false;
            client.enqueue_api_message(handler, std::move(message));
        }
    }
}

std::uint64_t VMN_Cache::size() {
    std::uint64_t total = 0;
    for (const auto& entry : m_cache) {
        total += entry.second.size();
    }
    return total;
}

std::int64_t VMN_Cache::size(const std::string& handler) {
    const auto found = m_cache.find(handler);
    // -1 separates a handler never seen from one whose queue is empty.
    return found == m_cache.end() ? -1 : static_cast<std::int64_t>(found->second.size());
}

}  // namespace KPXMSG
