#include "platform/SystemLog.h"

#include <errno.h>
#include <syslog.h>

#include <mutex>

namespace platform {

namespace {
// openlog() keeps the ident pointer until closelog(): one writer at a time.
std::mutex g_syslog_lock;
}  // namespace

void SystemLog::information(const char* ident, const char* text) {
    int saved = errno;
    {
        std::lock_guard<std::mutex> hold(g_syslog_lock);
        openlog(ident, LOG_PID, LOG_DAEMON);
        syslog(LOG_DAEMON | LOG_INFO, "%s", text);
        closelog();
    }
    errno = saved;
}

}  // namespace platform
