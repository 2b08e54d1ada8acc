/*
 * Refreshes the two local field-list files from an FTP host on a worker thread. work runs
 * check_field_lists and catches anything it throws. check_field_lists takes the current UTC year
 * and calls fetch_field_list for the main list, then the private one. Each fetch lists the remote
 * directory and compares dates. It downloads a newer copy to a temporary file, which replaces the
 * local file only after its size matches the listing and it loads as a field list. The shared
 * flags report the outcome: changed after a replacement, idle once the pass is over.
 */
#include "src/KPXClient/CheckFieldListThread.h"

#include <exception>

#include "framework/urllib/FtpSessionClass.h"
#include "framework/urllib/urllib.h"
#include "hvn/FieldListFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "src/KPXClient/ExceptionText.h"

namespace PLUV {

namespace {

// Every line of this class is written whenever the log file is enabled.
const ONX::logmask_t kAlways;

// The listing type of a plain file: directories and other kinds of entry are never downloaded.
constexpr std::int32_t kPlainFile = 1;

}  // namespace

CheckFieldListThread::CheckFieldListThread(const FieldListSettings& settings,
                                           std::shared_ptr<FieldListFlags> flags)
    : m_settings(settings), m_flags(std::move(flags)) {
    m_log.initialise("CheckFieldList");
}

void CheckFieldListThread::work() {
    try {
        check_field_lists(m_settings.pr_host);
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log, 0, this, caught_text("Field list check failed", e));
    } catch (...) {
        ONX_LOG_WRN(m_log, 0, this, "Field list check failed" << kUnexpectedException);
    }
    // Set on every way out, whether the check finished, returned early or threw, so whoever waits
    // on idle is never left waiting.
    m_flags->idle = true;
}

void CheckFieldListThread::check_field_lists(const std::string& host) {
    // Only the year is used, for listing entries that carry no year. It is taken once so both
    // lists use the same one.
    const platform::CalendarTime utc = platform::Clock::utc(platform::Clock::wall_us() / 1000000);
    FileTimeStamp now;
    now.year = static_cast<std::uint16_t>(utc.year);
    if (host == "0.0.0.0") {
        return;
    }
    fetch_field_list(host, now, m_settings.znqb_field_list_source, m_settings.znqb_field_list);
    fetch_field_list(host, now, m_settings.private_field_list_source,
                     m_settings.private_field_list);
}

void CheckFieldListThread::fetch_field_list(const std::string& host, const FileTimeStamp& now,
                                            const std::string& remote_path,
                                            const std::string& local_path) {
    // The split is at the last slash: "pub/lists/f.dat" gives directory "pub/lists" and name
    // "f.dat". A path without a slash gives an empty directory and the whole path as name.
    const size_t slash = remote_path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : remote_path.substr(0, slash);
    const std::string name =
        slash == std::string::npos ? remote_path : remote_path.substr(slash + 1);
    const std::string temporary = local_path + ".tmp";

    URLLIB::FtpSessionClass session(host, "Anonymous", m_settings.ftp_password,
                                    m_settings.ftp_port);
    session.change_directory(directory);
    URLLIB::FileMap listing;
    if (session.list_directory(&listing) == URLLIB::kRequestFailed) {
        return;
    }
    auto entry = listing.find(name);
    if (entry == listing.end() || entry->second.type != kPlainFile || entry->second.size == 0) {
        return;
    }
    FileTimeStamp remote = entry->second.date;
    // A listing entry with year 0 is dated in the current year before it is compared with the
    // local file's time.
    if (remote.year == 0) {
        remote.year = now.year;
    }
    FileTimeStamp local;
    // Only a file that already exists locally is ever updated.
    if (!get_file_time(local_path, local) || !is_earlier(local, remote)) {
        return;
    }
    if (session.get_file(name, temporary, true) == URLLIB::kRequestFailed) {
        return;
    }
    // A short or long download is not used. The temporary file stays and the local file is
    // untouched.
    if (get_file_size(temporary) != static_cast<std::uint64_t>(entry->second.size)) {
        return;
    }
    // A list that would not load never replaces one that does.
    try {
        HVN_DATADICTIONARY::FieldListFile::read(temporary);
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log, 0, this,
                    "Field list from " << host << " not taken, it does not load: " << e.what());
        return;
    }
    // The replacement comes last, after the size and load checks, so a failed rename still leaves
    // the old local list.
    if (platform::FileSystem::system().rename_replace(temporary.c_str(), local_path.c_str()) != 0) {
        return;
    }
    ONX_LOG_INFO(m_log, kAlways, this, "Updated Field list from " << host);
    // Raised only after the file was actually replaced; a pass with no update leaves it as it was.
    m_flags->changed = true;
}

}  // namespace PLUV
