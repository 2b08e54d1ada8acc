#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kpxapi/t_dbe_global_field.h"
#include "tools/apihandler/FakeHandler.h"

namespace apihandler {

// Drives a connected FakeHandler for scripts: answers every request from
// the server from the handler's script (the answers to everything that
// arrived together in one write), prints one line per message it receives
// ("recv " and the message's dump, its lines joined by " | ", then
// " | m_correlation_id: N"; nothing when quiet) and
// runs commands read from standard input, one per line, answering each with
// "ok <command>" or "error <command>: <why>". Words are separated by spaces;
// "%XX" in a word stands for the byte of hex XX (a space is "%20").
//
//   register CORR STATE SERVICE...        single-service registration
//   multiregister CORR STATE SERVICE...   multi-service registration
//                                         (STATE: live, standby or na)
//   iffm CORR TEXT                        IFFM notice
//   otfc CORR TEXT                        OTFC notice
//   vmn CORR SERVICE JOB TEXT             vehicle maintenance, text form
//   vmn2 CORR SERVICE JOB TARGET TYPE FIELD...   the record-field form
//                                         (both ask for an answer)
//   surplus CORR SERVICE JOB PUX:DOMAIN...       surplus records
//   recon CORR SERVICE JOB DROPPED CREATED INACTIVE
//         lists of PUX:DOMAIN (INACTIVE: PUX:DOMAIN:DATE) joined by ",";
//         "-" for an empty list
//   record KEY PUX DOMAIN FIELD...        answer retrievals of KEY so
//   walk PUX DOMAIN FIELD...              append to the first/next walk
//   utility CREATED DELETED CHG_PUX OLD_PUX   flags of utility answers
//   result CODE TEXT                      result of every other answer
//   state CODE                            state enquiry answers
//   heartbeat
//   quit
//
// A FIELD is FID=N (a 32-bit integer) or FID=s:TEXT (an ASCII string).
// TEXT is the rest of the line. Heartbeats go out every second. run()
// returns the exit code: 0 after the server's disconnect notice, "quit" or
// the end of piped input; 1 when the server goes away.
class HandlerCommands {
public:
    explicit HandlerCommands(FakeHandler& handler, bool quiet = false)
        : m_handler(handler), m_quiet(quiet) {}

    int run();
    // One command line; false with *why set when it fails.
    bool execute(const std::string& line, std::string* why);

    // The field of a FIELD word; false when it is not one.
    static bool parse_field(const std::string& word, KPXAPI::t_dbe_global_field* field);
    static std::string decode_word(const std::string& word);
    // A dump as one line.
    static std::string one_line(const std::string& dump);

private:
    void print_received(KPXAPI::KPXClientOut::Message& message);

    FakeHandler& m_handler;
    bool m_quiet;
    bool m_quit = false;
    std::string m_answers;  // frames to write once everything that came is read
};

}  // namespace apihandler
