/*
 * Turns command lines from standard input into requests sent through a FakeHandler, or into
 * changes to its script, and runs the loop that serves the server's connection. run polls the
 * socket and, when standard input is a pipe, standard input too, with a timeout that ends at the
 * next one-second heartbeat. Each complete input line goes through execute, which splits it into
 * percent-decoded words and parses numbers, states, PUX:DOMAIN pairs and FID=value fields with the
 * helpers here; it then either sends a built request or updates the script. Frames from the server
 * are drained from the link's buffer after one read, and their answers are gathered in m_answers
 * and written together.
 */
#include "tools/apihandler/HandlerCommands.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/NoticeRequest.h"
#include "kpxapi/ReconResultsRequest.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "kpxapi/SurplusRecordsRequest.h"
#include "kpxapi/VehicleMaintenanceNotification2Request.h"
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"
#include "platform/Clock.h"

namespace apihandler {

namespace In = KPXAPI::KPXClientIn;
namespace Out = KPXAPI::KPXClientOut;

namespace {

// Values that parse_field stores in hvn_type: kInt32 goes with a 4-byte integer value,
// kAsciiString with s: text.
constexpr std::int32_t kInt32 = 3;
constexpr std::int32_t kAsciiString = 17;

// Whole milliseconds of the microsecond monotonic clock; run keeps its heartbeat deadlines in this
// unit.
std::int64_t now_ms() {
    return platform::Clock::monotonic_us() / 1000;
}

// The first `count` words of the line, and the rest after them.
std::vector<std::string> split(const std::string& line, std::size_t count, std::string* rest) {
    // count 0 takes every word. Each word is percent-decoded on its own, so a %20 inside one does
    // not split it. rest is the text after the last word taken, with leading spaces dropped,
    // decoded as a whole so its inner spaces stay. Example: "iffm 7 hi  there" with count 2 gives
    // {"iffm","7"} and rest "hi  there".
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size() && (count == 0 || words.size() < count)) {
        const std::size_t start = line.find_first_not_of(' ', at);
        // Only spaces remain, so there are no more words and rest comes out empty.
        if (start == std::string::npos) {
            at = line.size();
            break;
        }
        std::size_t end = line.find(' ', start);
        end = end == std::string::npos ? line.size() : end;
        words.push_back(HandlerCommands::decode_word(line.substr(start, end - start)));
        at = end;
    }
    if (rest != nullptr) {
        const std::size_t start = line.find_first_not_of(' ', at);
        *rest = start == std::string::npos ? "" : HandlerCommands::decode_word(line.substr(start));
    }
    return words;
}

// Base-10 integer that must use up the whole text; empty text fails rather than reading as 0.
// "12x" fails, "-5" gives -5.
bool to_int(const std::string& text, long long* value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0';
}

// The STATE word of register and multiregister; any other spelling fails and leaves *state
// unchanged.
bool parse_state(const std::string& text, KPXAPI::t_state* state) {
    if (text == "live") {
        *state = KPXAPI::STATE_LIVE;
    } else if (text == "standby") {
        *state = KPXAPI::STATE_STANDBY;
    } else if (text == "na") {
        *state = KPXAPI::STATE_NOT_AVAILABLE;
    } else {
        return false;
    }
    return true;
}

// "PUX:DOMAIN" or, with `date`, "PUX:DOMAIN:DATE".
bool parse_pair(const std::string& text, KPXAPI::PUXDomainPair* pair, std::string* date) {
    // The PUX is everything before the first colon and may be empty. Without date, everything
    // after that colon must be the domain, so "A:1:2" fails.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::size_t end = text.size();
    // With date, the domain ends at the second colon and the date is all that follows, colons
    // included: "A:12:D" gives PUX A, domain 12, date D.
    if (date != nullptr) {
        end = text.find(':', colon + 1);
        if (end == std::string::npos) {
            return false;
        }
        *date = text.substr(end + 1);
    }
    long long domain = 0;
    // The domain must fit the 16-bit field; *pair is written only after every check passes.
    if (!to_int(text.substr(colon + 1, end - colon - 1), &domain) || domain < 0 || domain > 65535) {
        return false;
    }
    pair->m_pux = text.substr(0, colon);
    pair->m_domain = static_cast<std::uint16_t>(domain);
    return true;
}

template <class T>
bool parse_list(const std::string& text, std::vector<T>* list, bool dated) {
    // A lone "-" is the empty list. Empty text also yields no items, while an empty item, such as
    // the middle of "A:1,,B:2", has no colon and fails the whole list.
    if (text == "-") {
        return true;
    }
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        T entry;
        std::string date;
        if (!parse_pair(item, &entry, dated ? &date : nullptr)) {
            return false;
        }
        // Compiled only for the dated entry type, the only one here with a date member.
        if constexpr (std::is_same<T, KPXAPI::PUXDomainLastUpdateDate>::value) {
            entry.m_lastup_date_date = date;
        }
        list->push_back(entry);
    }
    return true;
}

bool parse_fields(const std::vector<std::string>& words, std::size_t first,
                  KPXAPI::t_dbe_global_field_vector* fields) {
    // Fields come from words[first] onward. The first bad word stops the parse, and the fields
    // before it stay in *fields.
    for (std::size_t i = first; i < words.size(); ++i) {
        KPXAPI::t_dbe_global_field field;
        if (!HandlerCommands::parse_field(words[i], &field)) {
            return false;
        }
        fields->push_back(std::move(field));
    }
    return true;
}

// The header alone, for a type that is built only from bytes.
std::string header_bytes(KPXAPI::t_msgtype type, std::int32_t correlation,
                         const KPXAPI::MsgVer& version) {
    // Serialised from position 0 with the handler's version; the surplus request's wire
    // constructor is built from these bytes before its members are set.
    In::Message header(correlation, type, true);
    std::string bytes;
    KPXAPI::msgpos_t pos = 0;
    header.serialise(bytes, pos, true, version);
    return bytes;
}

bool parse_record(const std::vector<std::string>& words, std::size_t at,
                  FakeHandler::Record* record) {
    long long domain = 0;
    // Needs a PUX word at at and a domain word at at+1. Any words after them are fields, and
    // having none is allowed.
    if (words.size() < at + 2 || !to_int(words[at + 1], &domain) || domain < 0 || domain > 65535) {
        return false;
    }
    record->pux = words[at];
    record->domain = static_cast<std::uint16_t>(domain);
    return parse_fields(words, at + 2, &record->fields);
}

}  // namespace

// A % followed by two hex digits becomes that byte. Anything else is copied as it is, including a
// % too near the end or one before non-hex characters: "a%20b" gives "a b", while "%2" and "%zz"
// stay unchanged.
std::string HandlerCommands::decode_word(const std::string& word) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 2 < word.size() &&
            std::isxdigit(static_cast<unsigned char>(word[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(word[i + 2]))) {
            out += static_cast<char>(std::strtol(word.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += word[i];
        }
    }
    return out;
}

bool HandlerCommands::parse_field(const std::string& word, KPXAPI::t_dbe_global_field* field) {
    // FID is the text before the first '=' and must fit int16. Everything after that '=' is the
    // value, so s: text may itself contain '='. Example: "12=s:ab" is string field 12, and "3=-1"
    // is integer field 3.
    const std::size_t equals = word.find('=');
    long long fid = 0;
    if (equals == std::string::npos || !to_int(word.substr(0, equals), &fid) || fid < -32768 ||
        fid > 32767) {
        return false;
    }
    field->field_number = static_cast<std::int16_t>(fid);
    const std::string value = word.substr(equals + 1);
    if (value.compare(0, 2, "s:") == 0) {
        const std::string text = value.substr(2);
        field->hvn_type = kAsciiString;
        field->size = KPXAPI::t_dbe_global_field::hvn_type_size(kAsciiString);
        // Allocated one byte longer than the text and zero-filled by the (), so the copy ends with
        // a zero byte; the length given to set_buffer leaves that byte out.
        auto* bytes = new unsigned char[text.size() + 1]();
        std::memcpy(bytes, text.data(), text.size());
        field->set_buffer(bytes, static_cast<std::uint32_t>(text.size()));
        return true;
    }
    long long number = 0;
    // A value not marked s: must be a base-10 integer within int32, so "4=abc" and "4=3000000000"
    // fail.
    if (!to_int(value, &number) || number < INT32_MIN || number > INT32_MAX) {
        return false;
    }
    field->hvn_type = kInt32;
    field->size = 4;
    const std::int32_t n = static_cast<std::int32_t>(number);
    // Copied in the host's byte order into the value bytes, matching size 4.
    std::memcpy(field->value, &n, sizeof n);
    return true;
}

// Each newline becomes " | " except a final one, and a carriage return becomes the two characters
// backslash and r, so one dump prints as one output line: "a\nb\n" gives "a | b".
std::string HandlerCommands::one_line(const std::string& dump) {
    std::string out;
    for (std::size_t i = 0; i < dump.size(); ++i) {
        const char c = dump[i];
        if (c == '\n') {
            if (i + 1 < dump.size()) {
                out += " | ";
            }
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

void HandlerCommands::print_received(Out::Message& message) {
    message.dump();
    // The dump leaves out the correlation, which answers are matched by.
    std::printf("recv %s | m_correlation_id: %d\n", one_line(message.dump_stream().str()).c_str(),
                message.m_correlation_id);
}

// Dispatches on the first word, then re-splits the line in the shape that command needs: every
// word, or a fixed count of words with the remaining text kept whole. Requests go out through
// m_handler and report "not sent" when sending fails. record, walk, utility, result and state only
// change the script, so they succeed without touching the connection.
bool HandlerCommands::execute(const std::string& line, std::string* why) {
    std::string rest;
    const std::vector<std::string> head = split(line, 1, nullptr);
    if (head.empty()) {
        *why = "empty";
        return false;
    }
    const std::string& command = head[0];
    const KPXAPI::MsgVer& version = m_handler.version();
    long long corr = 0;
    // Wraps each send so that a failed send sets the reason while the result passes through
    // unchanged.
    auto sent = [&](bool ok) {
        if (!ok) {
            *why = "not sent";
        }
        return ok;
    };

    if (command == "register" || command == "multiregister") {
        const std::vector<std::string> w = split(line, 0, nullptr);
        KPXAPI::t_state state = 0;
        // Needs at least one SERVICE word after CORR and STATE.
        if (w.size() < 4 || !to_int(w[1], &corr) || !parse_state(w[2], &state)) {
            *why = "usage: " + command + " CORR STATE SERVICE...";
            return false;
        }
        const std::vector<std::string> services(w.begin() + 3, w.end());
        if (command == "register") {
            In::RegistrationRequest request(static_cast<std::int32_t>(corr));
            request.m_handler = m_handler.name();
            request.m_service = services;
            request.m_state = state;
            return sent(m_handler.send(request));
        }
        // The multi form carries one filter per service word, in the order given.
        In::MultiServiceRegistrationRequest request(static_cast<std::int32_t>(corr));
        request.m_handler = m_handler.name();
        request.m_state = state;
        for (const std::string& service : services) {
            In::serviceFilter filter;
            filter.m_service = service;
            request.m_serviceFilters.push_back(filter);
        }
        return sent(m_handler.send(request));
    }
    if (command == "iffm" || command == "otfc") {
        // Two words and the rest: TEXT keeps its spaces and may be empty.
        const std::vector<std::string> w = split(line, 2, &rest);
        if (w.size() < 2 || !to_int(w[1], &corr)) {
            *why = "usage: " + command + " CORR TEXT";
            return false;
        }
        return sent(command == "iffm" ? m_handler.send_iffm(static_cast<std::int32_t>(corr), rest)
                                      : m_handler.send_otfc(static_cast<std::int32_t>(corr), rest));
    }
    if (command == "vmn") {
        const std::vector<std::string> w = split(line, 4, &rest);
        long long job = 0;
        if (w.size() < 4 || !to_int(w[1], &corr) || !to_int(w[3], &job)) {
            *why = "usage: vmn CORR SERVICE JOB TEXT";
            return false;
        }
        In::VehicleMaintenanceNotificationRequest request(static_cast<std::int32_t>(corr), rest,
                                                          w[2], static_cast<std::int32_t>(job));
        // Both maintenance forms set m_reply_expected; no other request built here does.
        request.m_reply_expected = true;
        return sent(m_handler.send(request));
    }
    if (command == "vmn2") {
        const std::vector<std::string> w = split(line, 0, nullptr);
        long long job = 0, target = 0, type = 0;
        KPXAPI::t_dbe_global_field_vector fields;
        // Fields start at the seventh word. Giving none is allowed, but any bad one rejects the
        // whole command.
        if (w.size() < 6 || !to_int(w[1], &corr) || !to_int(w[3], &job) || !to_int(w[4], &target) ||
            !to_int(w[5], &type) || !parse_fields(w, 6, &fields)) {
            *why = "usage: vmn2 CORR SERVICE JOB TARGET TYPE FIELD...";
            return false;
        }
        In::VehicleMaintenanceNotification2Request request(static_cast<std::int32_t>(corr),
                                                           std::move(fields), w[2],
                                                           static_cast<std::int32_t>(job));
        request.m_vmtarget = static_cast<KPXAPI::t_vm_target>(target);
        request.m_vmtype = static_cast<KPXAPI::t_vm_type>(type);
        request.m_reply_expected = true;
        return sent(m_handler.send(request));
    }
    if (command == "surplus") {
        const std::vector<std::string> w = split(line, 0, nullptr);
        long long job = 0;
        if (w.size() < 4 || !to_int(w[1], &corr) || !to_int(w[3], &job)) {
            *why = "usage: surplus CORR SERVICE JOB PUX:DOMAIN...";
            return false;
        }
        // Built from serialised header bytes rather than from a correlation, then each member is
        // set here, with m_failure cleared explicitly.
        In::SurplusRecordsRequest request(
            KPXAPI::from_wire,
            header_bytes(In::SURPLUS_RECORDS_REQ, static_cast<std::int32_t>(corr), version));
        request.m_failure = false;
        request.m_service = w[2];
        request.m_KPX_job_id = static_cast<std::int32_t>(job);
        // Every word after JOB is one pair. Zero pairs is accepted and sends an empty list.
        for (std::size_t i = 4; i < w.size(); ++i) {
            KPXAPI::PUXDomainPair pair;
            if (!parse_pair(w[i], &pair, nullptr)) {
                *why = "bad PUX:DOMAIN " + w[i];
                return false;
            }
            request.m_surplus_records.push_back(pair);
        }
        return sent(m_handler.send(request));
    }
    if (command == "recon") {
        const std::vector<std::string> w = split(line, 0, nullptr);
        long long job = 0;
        std::vector<KPXAPI::PUXDomainPair> dropped, created;
        std::vector<KPXAPI::PUXDomainLastUpdateDate> inactive;
        // Exactly seven words: each list is a single word, so it holds no spaces and is "-" when
        // empty.
        if (w.size() != 7 || !to_int(w[1], &corr) || !to_int(w[3], &job) ||
            !parse_list(w[4], &dropped, false) || !parse_list(w[5], &created, false) ||
            !parse_list(w[6], &inactive, true)) {
            *why = "usage: recon CORR SERVICE JOB DROPPED CREATED INACTIVE";
            return false;
        }
        In::ReconResultsRequest request(static_cast<std::int32_t>(corr), std::move(dropped),
                                        std::move(created), std::move(inactive), w[2],
                                        static_cast<std::int32_t>(job));
        return sent(m_handler.send(request));
    }
    if (command == "record" || command == "walk") {
        const std::vector<std::string> w = split(line, 0, nullptr);
        FakeHandler::Record record;
        // For record, KEY shifts the record's words by one; for walk they start at the second
        // word.
        const std::size_t at = command == "record" ? 2 : 1;
        if (w.size() < at || !parse_record(w, at, &record)) {
            *why =
                "usage: " + command + (command == "record" ? " KEY" : "") + " PUX DOMAIN FIELD...";
            return false;
        }
        if (command == "record") {
            m_handler.add_record(w[1], std::move(record));
        } else {
            // Appended to the script's walk, which first/next retrievals step through in order.
            m_handler.script().add_to_walk(std::move(record));
        }
        return true;
    }
    if (command == "utility") {
        // OLD_PUX is the rest of the line and may be empty.
        const std::vector<std::string> w = split(line, 4, &rest);
        long long created = 0, deleted = 0, chg_pux = 0;
        if (w.size() < 4 || !to_int(w[1], &created) || !to_int(w[2], &deleted) ||
            !to_int(w[3], &chg_pux)) {
            *why = "usage: utility CREATED DELETED CHG_PUX OLD_PUX";
            return false;
        }
        HandlerScript::UtilityFields fields;
        fields.created = static_cast<std::int32_t>(created);
        fields.deleted = static_cast<std::int32_t>(deleted);
        fields.chg_pux = static_cast<std::int32_t>(chg_pux);
        fields.old_pux = rest;
        m_handler.script().set_utility_reply(fields);
        return true;
    }
    if (command == "result" || command == "state") {
        const std::vector<std::string> w = split(line, 2, &rest);
        long long code = 0;
        if (w.size() < 2 || !to_int(w[1], &code)) {
            *why = "usage: " + command + " CODE" + (command == "result" ? " TEXT" : "");
            return false;
        }
        if (command == "result") {
            m_handler.script().set_result(static_cast<std::int32_t>(code), rest);
        } else {
            // For state, any text after CODE is ignored.
            m_handler.script().set_state(static_cast<std::int32_t>(code));
        }
        return true;
    }
    if (command == "heartbeat") {
        return sent(m_handler.heartbeat());
    }
    if (command == "quit") {
        // run checks m_quit after printing this line's ok, then returns 0.
        m_quit = true;
        return true;
    }
    *why = "unknown command";
    return false;
}

int HandlerCommands::run() {
    // A single-threaded loop. It polls the socket, and piped stdin, until the next heartbeat is
    // due, and sends the heartbeat when it is. It then runs every complete input line and reads
    // and answers what the server sent. It returns only on quit, end of input, the server's
    // notice, its close or a bad frame.
    struct stat input;
    // Commands come from a pipe; a program started with its input elsewhere
    // (a terminal, /dev/null) just serves.
    bool reading = fstat(0, &input) == 0 && S_ISFIFO(input.st_mode);
    std::string pending;
    std::int64_t next_beat = now_ms() + 1000;
    for (;;) {
        // Flushed before every wait, so a script reading the output pipe sees each ok, error and
        // recv line before the program blocks.
        std::fflush(stdout);
        pollfd fds[2] = {{m_handler.link().fd(), POLLIN, 0}, {0, POLLIN, 0}};
        // The timeout is the time left until the heartbeat and is never negative: if input wakes
        // the loop 300 ms after a beat, the next wait is 700 ms.
        const int wait = static_cast<int>(std::max<std::int64_t>(0, next_beat - now_ms()));
        ::poll(fds, reading ? 2 : 1, wait);
        // Checked after every wakeup, not only after timeouts, so steady traffic cannot hold off
        // the heartbeat.
        if (now_ms() >= next_beat) {
            m_handler.heartbeat();
            next_beat = now_ms() + 1000;
        }
        if (reading && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            // 0 means the piped input has ended, and the program exits with 0; a read error does
            // the same.
            if (n <= 0) {
                return 0;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            // Only complete lines run; a trailing partial line waits in pending for the next read.
            // A CRLF ending loses its carriage return.
            while ((end = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                std::string why;
                if (execute(line, &why)) {
                    std::printf("ok %s\n", line.c_str());
                } else {
                    std::printf("error %s: %s\n", line.c_str(), why.c_str());
                }
                // quit returns at once, so lines still left in pending are not run.
                if (m_quit) {
                    std::fflush(stdout);
                    return 0;
                }
            }
        }
        // Nothing from the server, so go back to waiting.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        // Everything that arrived, frames already buffered included, is
        // answered in one write; the socket is read once for it.
        const bool open = m_handler.link().read_ready();
        // m_answers collects the framed answers of this batch only.
        m_answers.clear();
        for (;;) {
            std::shared_ptr<Out::Message> message;
            const FrameLink::Result result = m_handler.next_received(&message);
            if (result == FrameLink::TIMEOUT) {
                // With the peer gone and no complete frame left, the answers gathered so far are
                // still written before CLOSED is printed and run returns 1.
                if (!open) {
                    m_handler.link().send_bytes(m_answers.data(), m_answers.size(),
                                                FakeHandler::kWaitMs);
                    std::printf("%s\n", result_name(FrameLink::CLOSED));
                    return 1;
                }
                break;
            }
            // The server's notice: write the pending answers, reply with a notice of our own and
            // exit with 0.
            if (result == FrameLink::NOTICE) {
                m_handler.link().send_bytes(m_answers.data(), m_answers.size(),
                                            FakeHandler::kWaitMs);
                m_handler.link().send_notice(FakeHandler::kWaitMs);
                std::printf("NOTICE\n");
                return 0;
            }
            // BAD_FRAME ends the run with 1, and the answers gathered in this batch are not
            // written.
            if (result != FrameLink::MESSAGE) {
                std::printf("%s\n", result_name(result));
                return 1;
            }
            if (!m_quiet) {
                print_received(*message);
            }
            m_handler.frame_answer(*message, &m_answers);
        }
        // No write when nothing in the batch needed an answer.
        if (!m_answers.empty()) {
            m_handler.link().send_bytes(m_answers.data(), m_answers.size(), FakeHandler::kWaitMs);
        }
    }
}

}  // namespace apihandler
