/*
 * Reads a field-list file whole into memory and turns it into dictionary entries. read makes the
 * path absolute, checks that it names a regular file, reads all its bytes and hands the text to
 * parse. parse walks the text line by line, strips "#" comments and splits on blanks. Each
 * remaining line needs three words: an acronym, a 16-bit field id, and a type given by number or
 * name; neither the id nor the acronym may appear earlier in the same file. Any failure throws
 * DictionaryException with the absolute path and, for a bad line, its 1-based number.
 */
#include "hvn/FieldListFile.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>

#include "hvn/DictionaryException.h"
#include "platform/WorkingDirectory.h"

namespace HVN_DATADICTIONARY {

namespace {

// CR counts as a blank, so a CR LF line ending leaves no stray word.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits a line (comment already removed) into its blank-separated words.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && is_blank(line[pos])) {
            ++pos;
        }
        size_t start = pos;
        while (pos < line.size() && !is_blank(line[pos])) {
            ++pos;
        }
        // Trailing blanks leave pos equal to start, so no empty word is pushed.
        if (pos > start) {
            words.push_back(line.substr(start, pos - start));
        }
    }
    return words;
}

// The whole word as a decimal number in [lo, hi].
bool parse_number(std::string_view word, long lo, long hi, long& value) {
    const char* first = word.data();
    const char* last = word.data() + word.size();
    // from_chars accepts a leading '-' but not '+', so a '+' is skipped here; "+" alone leaves
    // first equal to last and fails.
    if (first != last && *first == '+') {
        ++first;
    }
    auto [ptr, ec] = std::from_chars(first, last, value);
    // ptr == last rejects trailing text such as "12x"; a value too large for long gives
    // result_out_of_range.
    return ec == std::errc() && ptr == last && first != last && value >= lo && value <= hi;
}

bool parse_type(std::string_view word, HVNDataType& type) {
    long code = 0;
    // A number is tried first, so "3" gives INT32; otherwise the name is looked up, as in "INT32".
    if (parse_number(word, E_HVN_TYPE_NO_DATA, E_HVN_BASE_TYPE_HVN_TYPE_MAX - 1, code)) {
        type = static_cast<HVNDataType>(code);
        return true;
    }
    return hvn_type_from_name(word, type);
}

}  // namespace

std::vector<FidDict> FieldListFile::read(const std::string& path) {
    // A relative path is taken from the working directory, which the
    // program's -wd may have changed: the messages name the file it meant.
    const std::string full = platform::WorkingDirectory::absolute(path);
    std::error_code ec;
    // Catches a directory or a missing file before opening; passing ec keeps is_regular_file from
    // throwing.
    if (!std::filesystem::is_regular_file(full, ec)) {
        throw DictionaryException(full, 0, "cannot open the field-list file");
    }
    // Binary mode keeps CR bytes, which is_blank then drops.
    std::ifstream in(full, std::ios::binary);
    if (!in) {
        throw DictionaryException(full, 0, "cannot open the field-list file");
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a hard read error counts here; reaching the end of the file is normal.
    if (in.bad()) {
        throw DictionaryException(full, 0, "cannot read the field-list file");
    }
    return parse(text.str(), full);
}

std::vector<FidDict> FieldListFile::parse(std::string_view text, const std::string& path) {
    std::vector<FidDict> entries;
    std::unordered_set<int16_t> ids;
    // Views into text, which outlives the loop.
    std::unordered_set<std::string_view> acronyms;
    unsigned line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // Every line is counted, blank and comment lines included, so the numbers in messages
        // match the file.
        ++line_no;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        // On the last line this can pass text.size() by one; the loop test then ends the walk.
        pos = end + 1;
        size_t hash = line.find('#');
        if (hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        std::vector<std::string_view> words = split_words(line);
        if (words.empty()) {
            continue;
        }
        if (words.size() != 3) {
            throw DictionaryException(path, line_no, "expected \"ACRONYM FID TYPE\"");
        }
        long fid = 0;
        if (!parse_number(words[1], INT16_MIN, INT16_MAX, fid)) {
            throw DictionaryException(
                path, line_no,
                "field id \"" + std::string(words[1]) + "\" is not a number from -32768 to 32767");
        }
        HVNDataType type = E_HVN_TYPE_NO_DATA;
        if (!parse_type(words[2], type)) {
            throw DictionaryException(path, line_no,
                                      "unknown data type \"" + std::string(words[2]) + "\"");
        }
        // Checked only after the fields parse, so a malformed line is reported as malformed before
        // any repeat.
        if (!ids.insert(static_cast<int16_t>(fid)).second) {
            throw DictionaryException(path, line_no,
                                      "field id " + std::to_string(fid) + " appears twice");
        }
        if (!acronyms.insert(words[0]).second) {
            throw DictionaryException(path, line_no,
                                      "acronym \"" + std::string(words[0]) + "\" appears twice");
        }
        // Each entry owns a copy of the acronym, because the views die with text.
        entries.push_back(FidDict{static_cast<int16_t>(fid), type, std::string(words[0])});
    }
    return entries;
}

}  // namespace HVN_DATADICTIONARY
