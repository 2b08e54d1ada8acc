#pragma once

#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace PLUV {

// The name of an uploaded record file:
//   prefix "_" server "_" live|standby "_" handler "_" YYYYMMDDhhmmss "_"
//   counter "_" job id extension
// with the time in UTC. Every part that comes from outside (the service in
// the prefix, the server and handler names) must go through
// file_name_part first, so the name never leaves the upload directory.
std::string make_record_file_name(const std::string& prefix, const std::string& server_name,
                                  bool live, const std::string& handler, std::uint32_t counter,
                                  std::int32_t job_id, const std::string& extension,
                                  const platform::CalendarTime& utc);
// The same at the current UTC time.
std::string make_record_file_name(const std::string& prefix, const std::string& server_name,
                                  bool live, const std::string& handler, std::uint32_t counter,
                                  std::int32_t job_id, const std::string& extension);

// A name made safe as part of a file name: each "..", "/", "\" and control
// character (below 0x20, and 0x7F) becomes "_".
std::string file_name_part(const std::string& name);

// The text with each CR and LF replaced by "_", so a value stays on its line.
std::string single_line(const std::string& text);

}  // namespace PLUV
