// KPXClient: the outstanding registration records of forwarded handler
// registrations, and the re-sending of cached notifications.
#include <exception>
#include <memory>
#include <sstream>

#include "framework/TimeSource.h"
#include "framework/Timer.h"
#include "kpxapi/InMessage.h"
#include "kpxapi/OutReply.h"
#include "kpxapi/RegistrationRequestBase.h"
#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientInRegistrationReqHandler.h"
#include "src/KPXClient/ORR.h"
#include "src/KPXClient/VMN_Cache.h"

namespace PLUV {

namespace {

// Registration ages are taken on a 32-bit millisecond tick of the monotonic
// clock; ages are differences in unsigned arithmetic, so its wrap is harmless.
std::uint32_t tick_ms() {
    // Microseconds are divided by 1000 and then cut to 32 bits, so the tick wraps about every 49.7
    // days (2^32 ms); the unsigned age subtraction in timeout_ORRs absorbs the wrap.
    return static_cast<std::uint32_t>(ONX::current_time_us() / 1000);
}

std::string text_of(const ORR& record) {
    std::ostringstream out;
    out << record;
    return out.str();
}

}  // namespace

// Starts the registration timer only when it exists, is assigned, is idle and the configured
// interval is nonzero; an interval of 0 leaves the timer stopped.
void KPXClient::start_orr_timer() {
    if (m_orr_timer != nullptr && m_orr_timer->assigned() && !m_orr_timer->running() &&
        m_settings.client_registration_timer_interval != 0) {
        m_orr_timer->start(m_settings.client_registration_timer_interval, true);
    }
}

// Stops the timer only once no record is left, so queue_ORR, process_ORR and timeout_ORRs can all
// call the start and stop pair freely.
void KPXClient::stop_orr_timer() {
    if (m_orrs.empty() && m_orr_timer != nullptr && m_orr_timer->assigned() &&
        m_orr_timer->running()) {
        m_orr_timer->stop();
    }
}

// Takes ownership of record. A record whose id is already queued is deleted here. Otherwise it is
// kept in m_orrs under its id, stamped with the current tick so that timeout_ORRs can age it.
void KPXClient::queue_ORR(ORR* record) {
    if (record == nullptr) {
        ONX_LOG_ERR(m_log_handle, 0, this, "queue_ORR: ORR null");
        return;
    }
    std::unique_ptr<ORR> owned(record);
    owned->set_timestamp(tick_ms());
    const std::uint64_t id = owned->get_orr_id();
    if (m_orrs.count(id) != 0) {
        ONX_LOG_ERR(m_log_handle, 0, this, "queue_ORR: queue failed, deleting " << *owned);
        return;
    }
    ONX_LOG_DEBUG(m_log_handle, ONX::logmask_t(), this, "queue_ORR: queue " << *owned);
    m_orrs.emplace(id, std::move(owned));
    start_orr_timer();
}

void KPXClient::process_ORR(std::uint64_t orr_id, const std::string& category,
                            bool execution_status) {
    const auto found = m_orrs.find(orr_id);
    if (found == m_orrs.end()) {
        ONX_LOG_WRN(m_log_handle, 0, this,
                    "process_ORR: Failed to find ORR ORR_id:" << orr_id << " discarding");
        return;
    }
    ORR& record = *found->second;
    // A category other than PR or DR sets nothing but still reaches the check below; a DR answer
    // alone never completes a record.
    if (category == "PR") {
        record.set_pr_reply(execution_status);
    } else if (category == "DR") {
        record.set_dr_reply(execution_status);
    }
    ONX_LOG_DEBUG(m_log_handle, ONX::logmask_t(), this, "process_ORR: matched ORR " << record);
    // Only the primary's answer completes a registration.
    if (!record.get_pr_reply()) {
        return;
    }
    // Only a solicited record sends a response message back to its handler; either way the record
    // is erased and the timer may stop.
    if (record.get_solicited()) {
        sendMessage(record.get_handler(), record.create_reply("response"));
    }
    m_orrs.erase(found);
    stop_orr_timer();
}

void KPXClient::timeout_ORRs() {
    const std::uint32_t now = tick_ms();
    for (auto entry = m_orrs.begin(); entry != m_orrs.end();) {
        ORR& record = *entry->second;
        // Example: a stamp of 4294967000 and a now of 704 give an age of 1000 across the wrap.
        const std::uint32_t age = now - record.get_timestamp();
        if (age <= m_settings.client_registration_timeout) {
            ++entry;
            continue;
        }
        try {
            ONX_LOG_INFO(
                m_log_handle, ONX::logmask_t(), this,
                "timeout_ORRs: timeout count " << record.get_timeout_count() << " " << record);
            // On its second expiry a record is given up: a solicited record answers timeout, and
            // the record is erased. On the first expiry it is counted, its stored request is
            // decoded and forwarded again under the same ORR id, and it is restamped for a new
            // timeout period.
            if (record.get_timeout_count() >= 1) {
                if (record.get_solicited()) {
                    sendMessage(record.get_handler(), record.create_reply("timeout"));
                }
                entry = m_orrs.erase(entry);
                continue;
            }
            record.count_timeout();
            const std::shared_ptr<KPXAPI::KPXClientIn::Message> message =
                KPXAPI::KPXClientIn::decode(record.get_request());
            auto* registration =
                dynamic_cast<KPXAPI::KPXClientIn::RegistrationRequestBase*>(message.get());
            if (registration != nullptr) {
                KPXClientInRegistrationReqHandler forward(*this, registration);
                forward.handle(false, record.get_orr_id());
            }
            record.set_timestamp(tick_ms());
            start_orr_timer();
        } catch (const std::exception& e) {
            log(std::string("Exception caught in KPXClient::timeout_ORRs()") +
                    ", exception type : " + exception_type(e) + ", details: " + e.what(),
                1);
        } catch (...) {
            log("Exception caught in KPXClient::timeout_ORRs(), unexpected exception, might need "
                "to restart the application to avoid unexpected behaviour!!!",
                2);
            throw;
        }
        ++entry;
    }
    stop_orr_timer();
}

void KPXClient::clear_ORR() {
    // Each record is logged before the map, which owns the records, destroys them; no reply or
    // timeout message is sent for any of them.
    for (const auto& entry : m_orrs) {
        ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this,
                     "clear_ORR: removing " << text_of(*entry.second));
    }
    m_orrs.clear();
}

bool KPXClient::registration_allowed(
    const KPXAPI::KPXClientIn::RegistrationRequestBase& registration, const std::string& handler) {
    // A registration passes only when it names the handler of the connection it arrived on.
    // Otherwise it is refused, and a failed RegistrationReply carrying its correlation id goes
    // back when the sender expects a reply.
    if (registration.m_handler == handler) {
        return true;
    }
    // Another connection's name would take over that handler's record
    // replies and its registration at QDT.
    const std::string text = "Registration for handler " + registration.m_handler +
                             " refused: the connection is handler " + handler;
    ONX_LOG_WRN(m_log_handle, 0, this, text);
    if (registration.m_reply_expected) {
        auto reply = std::make_shared<KPXAPI::KPXClientOut::RegistrationReply>(
            registration.m_correlation_id);
        reply->m_result = KPXAPI::RESULT_FAILED;
        reply->m_resultString = text;
        sendMessage(handler, reply);
    }
    return false;
}

bool KPXClient::send_notifications(const std::string& handler) {
    // Needs the primary web-service session. When none can be had it returns false, and the cache
    // is neither purged nor resent. Otherwise the cache is purged by the configured duration
    // before the remaining notifications go to handler.
    if (get_web_service_session(true) == nullptr) {
        return false;
    }
    KPXMSG::VMN_Cache::purge(m_settings.notification_cache_duration_in_seconds);
    KPXMSG::VMN_Cache::resend(handler, *this);
    return true;
}

}  // namespace PLUV
