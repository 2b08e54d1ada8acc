#include "src/KPXClient/OutgoingConnects.h"

#include <iterator>

namespace PLUV {

bool OutgoingConnects::may_connect(const server_session_key_t& key, std::uint64_t now_ms) {
    const auto retry = m_retry_ms.find(key);
    if (retry == m_retry_ms.end()) {
        return true;
    }
    if (now_ms < retry->second) {
        return false;
    }
    m_retry_ms.erase(retry);
    return true;
}

void OutgoingConnects::hold(const server_session_key_t& key, std::uint64_t now_ms) {
    // Holds that have passed go: a primary moved elsewhere leaves none.
    for (auto entry = m_retry_ms.begin(); entry != m_retry_ms.end();) {
        entry = now_ms >= entry->second ? m_retry_ms.erase(entry) : std::next(entry);
    }
    m_retry_ms[key] = now_ms + kRetryMs;
}

void OutgoingConnects::failed(const server_session_key_t& key, bool primary, std::uint64_t now_ms,
                              Failure how) {
    m_alarm = true;
    if (!primary) {
        return;
    }
    // Only the notifications' address is ever asked about again; a hold on
    // any other would stay for good.
    hold(key, now_ms);
    // A PR enquiry's connect found the primary still unreachable, or the
    // connection it waited on for an answer failed.
    m_probe = Probe::NONE;
    // Kept through later failures of either kind: a service that hung may
    // hang again once it accepts again.
    if (how == Failure::UNANSWERED) {
        m_answer_needed = true;
    }
}

bool OutgoingConnects::made(const server_session_key_t& key, bool primary) {
    m_retry_ms.erase(key);
    // A connect does not answer for a connection that took requests and
    // answered none: a resend's reconnect leaves an answer probe waiting.
    return primary && probe_done(Probe::CONNECT);
}

bool OutgoingConnects::answered(bool primary) {
    return primary && probe_done(Probe::ANSWER);
}

OutgoingConnects::Verdict OutgoingConnects::enquiry(const PrimaryLink& link) {
    if (!m_alarm) {
        return Verdict::NONE;
    }
    if (link.up && !link.awaited && (link.answered || !m_answer_needed)) {
        clear_alarm();
        return Verdict::CLEARED;
    }
    if (m_answer_needed || (link.up && link.awaited)) {
        m_probe = Probe::ANSWER;
        return Verdict::NONE;
    }
    m_probe = Probe::CONNECT;
    return Verdict::CONNECT;
}

bool OutgoingConnects::probe_done(Probe kind) {
    if (m_probe != kind) {
        return false;
    }
    const bool cleared = m_alarm;
    clear_alarm();
    return cleared;
}

void OutgoingConnects::clear_alarm() {
    m_alarm = false;
    m_answer_needed = false;
    m_probe = Probe::NONE;
}

}  // namespace PLUV
