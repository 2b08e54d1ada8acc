#pragma once

#include <functional>
#include <memory>
#include <string>

#include "src/KPXClient/KPX_msg.h"

namespace KPXMSG {

// What both versions of a handler's vehicle-maintenance notification share:
// the post to the primary web service ("Vehicle_Maintenance_Notification")
// and, when the handler asked, its answer: result 0 once the web service
// accepted the post, 1 with the "failed" text when it could not be posted
// (no session or a refused post, which is also logged) or was never
// accepted. A version writes the post's body and builds the answer
// correlated as it says. Built, processed once and destroyed by the
// client's dispatch, which then caches the request. Client thread only.
class VMN_msg : public KPX_msg {
public:
    // What tells the versions apart in their answers and log lines.
    struct Version {
        const char* kind;               // the answer text's first word
        const char* exception_text;     // start of a standard exception's line
        const char* unknown_exception;  // the line of any other exception
        bool rethrow_unknown;           // pass any other exception on
    };

    ~VMN_msg() override;

    void execute() override {}
    // The post's text into the reply text.
    virtual void write_body(PLUV::ClientCore& client) = 0;
    void process(PLUV::ClientCore& client, bool answer_wanted);
    // Posts nothing: logs why (KPX_msg::log_not_posted) and answers the
    // handler "failed" when it asked.
    void refuse(PLUV::ClientCore& client, bool answer_wanted, const char* why);
    // Posts nothing and answers "failed" when asked, without a line of its
    // own: the caller accounts for it (at stop, one line for many).
    void answer_unposted(PLUV::ClientCore& client, bool answer_wanted);

protected:
    VMN_msg(PLUV::ClientCore& client, const std::string& handler, const Version& version);

    // The answer, correlated as the version says, and the request's service.
    virtual std::shared_ptr<KPXAPI::KPXClientOut::Reply> make_answer() const = 0;
    virtual const std::string& service() const = 0;

    std::string m_handler_name;

private:
    // Runs work; exceptions are logged (and passed on) as the version says.
    void guarded(const std::function<void()>& work);
    // The handler's answer when it asked for one, or null.
    std::shared_ptr<KPXAPI::KPXClientOut::Reply> answer_if(bool answer_wanted);
    void answer_failed(PLUV::ClientCore& client,
                       const std::shared_ptr<KPXAPI::KPXClientOut::Reply>& answer);

    const Version& m_version;
};

}  // namespace KPXMSG
