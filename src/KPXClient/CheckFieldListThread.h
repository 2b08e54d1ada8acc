#pragma once

#include <memory>
#include <string>

#include "framework/LogHandle.h"
#include "src/KPXClient/FieldListFlags.h"
#include "src/KPXClient/FieldListSettings.h"
#include "src/KPXClient/FileTimeStamp.h"
#include "src/KPXClient/GroupWorker.h"

namespace PLUV {

// One check of the two field-list files against the primary FTP host: a
// remote copy newer (to the minute) than an existing local file is
// downloaded to "<local>.tmp", checked against the listed size and read as
// a field list, and then moved over the local file; the changed flag is
// raised. Any failure leaves the local file as it was. At the end the idle
// flag is set and the thread deletes itself.
//
// The FTP login is "Anonymous" with the configured password (never logged).
class CheckFieldListThread : public GroupWorker {
public:
    CheckFieldListThread(const FieldListSettings& settings, std::shared_ptr<FieldListFlags> flags);

    // Both lists in order, main first; nothing when the host is "0.0.0.0".
    void check_field_lists(const std::string& host);
    // One list. `now` gives the year of a listing entry that has none.
    void fetch_field_list(const std::string& host, const FileTimeStamp& now,
                          const std::string& remote_path, const std::string& local_path);

protected:
    void work() override;

private:
    ONX::LogHandle m_log;
    FieldListSettings m_settings;
    std::shared_ptr<FieldListFlags> m_flags;
};

}  // namespace PLUV
