#pragma once

#include <cstdint>
#include <map>

#include "src/KPXClient/server_session_key_t.h"

namespace PLUV {

// What the client keeps about its outgoing connects: per address, when the
// notifications may connect to it again after a failed connect; and the
// web-service alarm (ERR_90201), raised by every failed outgoing connection
// and cleared only once a state enquiry of category "PR" finds the primary
// web service reachable again.
//
// What proves the primary reachable follows how it failed. After connects
// that were refused or never completed, a completed connect does: the
// enquiry clears at once when the primary's connection is up with nothing
// awaited, and otherwise starts a connect (a probe) that decides. Once the
// primary has taken requests and answered none within the time-out (a
// service that hangs still accepts), only an answer does, until the alarm
// clears: the enquiry clears at once only when the connection is up with
// nothing awaited and has answered, and otherwise waits for the primary's
// next answer, whether its connection is up, connecting or not yet made;
// it never starts a connect. Either way, an enquiry that finds requests
// awaited waits for the next answer. A failure of the primary ends a wait.
//
// The owner writes the log lines. Client thread only.
class OutgoingConnects {
public:
    // After a failed connect to an address, the notifications connect to it
    // again no sooner than this.
    static constexpr std::uint64_t kRetryMs = 1000;

    // How an outgoing connection failed.
    enum class Failure {
        CONNECT,     // refused, unresolved, or not connected within the bound
        UNANSWERED,  // connected, took requests and answered none in time
    };

    // What a PR enquiry found of the primary's connection.
    struct PrimaryLink {
        bool up = false;        // connected (not absent, not connecting)
        bool awaited = false;   // requests written and not answered yet
        bool answered = false;  // answered at least once
    };

    // What the owner does about a PR enquiry.
    enum class Verdict {
        NONE,     // nothing now: no alarm, or a later answer decides
        CLEARED,  // the alarm is cleared: log the clear
        CONNECT,  // connect to the primary: made or failed decides
    };

    // True when the notifications may connect to key at now_ms (monotonic);
    // a retry time that has passed is forgotten.
    bool may_connect(const server_session_key_t& key, std::uint64_t now_ms);
    // No new connect to key from the notifications before now_ms + kRetryMs;
    // holds that have passed are forgotten, so only those of the last
    // kRetryMs are kept.
    void hold(const server_session_key_t& key, std::uint64_t now_ms);

    // A failed connection: the alarm raised; for the primary, the address
    // held, a probe or wait ended, and after UNANSWERED only an answer
    // proves it back until the alarm clears.
    void failed(const server_session_key_t& key, bool primary, std::uint64_t now_ms,
                Failure how = Failure::CONNECT);
    // A connect completed. True when it is the probe's connect to the primary
    // with the alarm raised: the alarm is cleared, the owner logs the clear.
    bool made(const server_session_key_t& key, bool primary);
    // An answer came on an outgoing connection. True when it is the
    // primary's and an enquiry waits for it with the alarm raised: cleared
    // as made clears.
    bool answered(bool primary);

    // A PR enquiry that found the primary's connection as link.
    Verdict enquiry(const PrimaryLink& link);

    bool alarm() const { return m_alarm; }
    // An enquiry waits for the primary's next answer.
    bool awaits_answer() const { return m_probe == Probe::ANSWER; }

private:
    enum class Probe { NONE, CONNECT, ANSWER };

    // The probe, if it is of that kind: ended, and true when that clears
    // the alarm.
    bool probe_done(Probe kind);
    void clear_alarm();

    std::map<server_session_key_t, std::uint64_t> m_retry_ms;
    Probe m_probe = Probe::NONE;
    bool m_alarm = false;
    // The primary took requests and answered none since the alarm was
    // raised: a connect proves nothing until it answers.
    bool m_answer_needed = false;
};

}  // namespace PLUV
