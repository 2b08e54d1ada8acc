/*
 * Builds record-file names from their parts and a UTC time, and cleans outside text for use inside
 * a name or on a single line. The overload without a time only reads the wall clock and passes it
 * to the one that takes a time, so a name can also be built for a fixed time.
 */
#include "src/KPXClient/RecordFileName.h"

#include <cstdio>

namespace PLUV {

std::string make_record_file_name(const std::string& prefix, const std::string& server_name,
                                  bool live, const std::string& handler, std::uint32_t counter,
                                  std::int32_t job_id, const std::string& extension,
                                  const platform::CalendarTime& utc) {
    // Every field after the year is zero-padded to two digits, so month 3 and second 7 are written
    // as "03" and "07".
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%d%02d%02d%02d%02d%02d", utc.year, utc.month, utc.day,
                  utc.hour, utc.minute, utc.second);
    std::string name = prefix;
    name += "_" + server_name;
    name += live ? "_live" : "_standby";
    name += "_" + handler;
    name += "_";
    name += stamp;
    name += "_" + std::to_string(counter);
    // The job id is written unsigned, as the handler's 32 bits read.
    name += "_" + std::to_string(static_cast<std::uint32_t>(job_id));
    name += extension;
    return name;
}

std::string make_record_file_name(const std::string& prefix, const std::string& server_name,
                                  bool live, const std::string& handler, std::uint32_t counter,
                                  std::int32_t job_id, const std::string& extension) {
    // Dividing microseconds by a million drops the fraction, so the stamp holds whole seconds.
    const platform::CalendarTime now = platform::Clock::utc(platform::Clock::wall_us() / 1000000);
    return make_record_file_name(prefix, server_name, live, handler, counter, job_id, extension,
                                 now);
}

std::string file_name_part(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // Casting to unsigned char keeps bytes above 0x7F from comparing as negative, so they are
        // copied unchanged instead of falling below 0x20.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A ".." pair is consumed as one unit and gives a single "_". So "a..b" becomes "a_b" and
        // "..." becomes "_.", and a lone "." is kept.
        if (c == '.' && i + 1 < name.size() && name[i + 1] == '.') {
            out += '_';
            ++i;
        } else if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
            out += '_';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string single_line(const std::string& text) {
    std::string out = text;
    // Only CR and LF are replaced; tabs and other control characters stay as they are.
    for (char& c : out) {
        if (c == '\r' || c == '\n') {
            c = '_';
        }
    }
    return out;
}

}  // namespace PLUV
