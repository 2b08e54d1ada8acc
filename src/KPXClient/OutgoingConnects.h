#pragma once

#include <cstdint>
#include <map>

#include "src/KPXClient/server_session_key_t.h"

namespace PLUV {

// What the client keeps about its outgoing connects: per address, when the
// notifications may connect to it again after a failed connect; and the
// web-service alarm (ERR_90201), raised by every failed outgoing connect
// and cleared only once a state enquiry of category "PR" finds the primary
// web service reachable again: at once (its connection is up with nothing
// awaited), by the next answer on its connection (up with requests
// awaited: a service that hangs still accepts), or by the connect that
// enquiry started (not connected). The owner writes the log lines. Client
// thread only.
class OutgoingConnects {
public:
    // After a failed connect to an address, the notifications connect to it
    // again no sooner than this.
    static constexpr std::uint64_t kRetryMs = 1000;

    // True when the notifications may connect to key at now_ms (monotonic);
    // a retry time that has passed is forgotten.
    bool may_connect(const server_session_key_t& key, std::uint64_t now_ms);
    // No new connect to key from the notifications before now_ms + kRetryMs;
    // holds that have passed are forgotten, so only those of the last
    // kRetryMs are kept.
    void hold(const server_session_key_t& key, std::uint64_t now_ms);

    // A failed connect: the alarm raised; for the primary, the address held
    // and a probe of it (either kind) ends.
    void failed(const server_session_key_t& key, bool primary, std::uint64_t now_ms);
    // A connect completed. True when it is the probe's connect to the primary
    // with the alarm raised: the alarm is cleared, the owner logs the clear.
    bool made(const server_session_key_t& key, bool primary);
    // An answer came on an outgoing connection. True when it is the
    // primary's and a probe waits for it with the alarm raised: cleared as
    // made clears.
    bool answered(bool primary);

    bool alarm() const { return m_alarm; }
    void clear_alarm() {
        m_alarm = false;
        m_probe = Probe::NONE;
    }
    // A PR enquiry waits for (or gives up on) the primary's connect.
    void set_probe(bool probing) { m_probe = probing ? Probe::CONNECT : Probe::NONE; }
    // A PR enquiry waits for the next answer on the primary's connection.
    void await_answer() { m_probe = Probe::ANSWER; }
    bool awaits_answer() const { return m_probe == Probe::ANSWER; }

private:
    enum class Probe { NONE, CONNECT, ANSWER };

    // The probe, if it is of that kind: ended, and true when that clears
    // the alarm.
    bool probe_done(Probe kind);

    std::map<server_session_key_t, std::uint64_t> m_retry_ms;
    Probe m_probe = Probe::NONE;
    bool m_alarm = false;
};

}  // namespace PLUV
