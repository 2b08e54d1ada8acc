#pragma once

namespace platform {

// Information records in the system log (syslog, facility daemon).
class SystemLog {
public:
    // Writes one record at level info with ident as the record's tag and the
    // process id. The ident is registered for this record only and dropped
    // after it, so concurrent writers with different idents do not mix; the
    // process-wide syslog state is serialised inside. A missing syslog
    // daemon loses the record silently. Leaves errno as it was.
    static void information(const char* ident, const char* text);
};

}  // namespace platform
