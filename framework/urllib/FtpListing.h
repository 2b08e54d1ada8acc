#pragma once

#include <cstddef>
#include <string>

#include "framework/urllib/FileDate.h"
#include "framework/urllib/FileInfo.h"
#include "framework/urllib/ListEntry.h"

namespace URLLIB {

// Parses a LIST reply in Unix or DOS layout (the first line that is not
// empty decides which). Lines end at CR or LF; empty lines and lines of 780
// or more characters are skipped; a last line without an end is read too.
// "hh:mm" dates are of the current UTC year, or of the year before when they
// would lie more than a day in the future. On success *chain receives the
// entries in reply order (nullptr for none) and *count their number; a line
// that cannot be read fails the whole parse, leaving *chain nullptr.
bool parse_ftp_list(const char* text, size_t length, ListEntry** chain, int* count);

// As above with the reference time given (UTC, to the minute).
bool parse_ftp_list(const char* text, size_t length, ListEntry** chain, int* count,
                    const FileDate& now);

// Parses a names-only reply: every line that is not empty and shorter than
// 520 characters becomes an entry of type kEntryNameOnly. Always succeeds.
bool parse_ftp_nlst(const char* text, size_t length, ListEntry** chain, int* count);

// Clears the map and inserts one FileInfo per entry under its name; when a
// name comes twice the first entry stays.
void urllib_fill_file_map(FileMap* map, const ListEntry* chain);

// The first entry whose name equals the text exactly, or nullptr.
const ListEntry* urllib_find_entry(const std::string& name, const ListEntry* chain);

// Frees every entry of the chain.
void urllib_free_listing(ListEntry* chain);

// The current UTC time to the minute.
FileDate current_utc_date();

}  // namespace URLLIB
