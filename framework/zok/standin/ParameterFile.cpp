/*
 * Parses the file named by the environment variable into typed entries and directive settings,
 * keeping every line read, unchanged, for rewriting. Get and GetText look an entry up by key and
 * turn it into an answer; Update changes one entry and its line in memory, then Save writes all
 * lines to a temporary file and renames it over the original. Each instance is a snapshot taken at
 * construction: later changes to the file are seen only by a new one.
 */
#include "framework/zok/standin/ParameterFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zok {
namespace standin {

ParameterFile::ParameterFile() {
    const char* path = std::getenv(kVariable);
    if (path == nullptr) {
        return;
    }
    m_path = path;
    std::ifstream in(m_path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Every line is kept before filtering, so comments and directives survive a rewrite; a
        // file that cannot be opened reads as empty.
        m_lines.push_back(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '!') {
            std::istringstream words(line.substr(1));
            std::string word;
            std::uint32_t number = 0;
            // A missing or non-numeric number leaves 0; for rekey the number extraction fails on
            // the key, hence the second parse below.
            words >> word >> number;
            if (word == "hold") {
                m_hold = number;
            } else if (word == "rekey") {
                std::istringstream fields(line.substr(1));
                std::string key;
                std::string name;
                fields >> word >> key >> name;
                // Of several rekeys for one key, AnswerName uses the first.
                m_rekeys.emplace_back(key, name);
            } else if (word == "stray") {
                m_stray = true;
                m_stray_id = number;
            }
            continue;
        }
        const std::size_t first = line.find('\t');
        // The value is everything after the second TAB, tabs included: "a TAB string TAB x TAB y"
        // gives key a, type string, value "x TAB y". A line with fewer than two TABs is skipped.
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        m_entries.push_back(Entry{line.substr(0, first), line.substr(first + 1, second - first - 1),
                                  line.substr(second + 1)});
    }
}

const ParameterFile::Entry* ParameterFile::Find(const std::string& key) const {
    for (const Entry& e : m_entries) {
        if (e.key == key) {
            return &e;
        }
    }
    return nullptr;
}

HiwFieldValue ParameterFile::Get(const std::string& key) const {
    const Entry* e = Find(key);
    if (e == nullptr) {
        return HiwFieldValue(key.c_str(), HiwFieldValue::WithError{kUnknownFieldName});
    }
    if (e->type == "string" || e->type == "readonly") {
        return HiwFieldValue(key.c_str(), e->value.c_str());
    }
    if (e->type == "integer") {
        return HiwFieldValue(key.c_str(),
                             static_cast<std::int32_t>(std::strtol(e->value.c_str(), nullptr, 10)));
    }
    if (e->type == "int64") {
        const std::int64_t n = std::strtoll(e->value.c_str(), nullptr, 10);
        // The eight bytes of the value in host byte order.
        return HiwFieldValue(
            key, std::string(),
            std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&n),
                                      reinterpret_cast<const std::uint8_t*>(&n) + 8),
            0, HiwFieldValue::kInt64, 0);
    }
    if (e->type == "double") {
        const double d = std::strtod(e->value.c_str(), nullptr);
        return HiwFieldValue(
            key, std::string(),
            std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&d),
                                      reinterpret_cast<const std::uint8_t*>(&d) + 8),
            0, HiwFieldValue::kDouble, 0);
    }
    // Type error, or any unlisted type, answers the value as an error code: "error TAB 7" gives
    // error 7.
    return HiwFieldValue(key.c_str(), HiwFieldValue::WithError{
                                          static_cast<std::int32_t>(std::atoi(e->value.c_str()))});
}

std::string ParameterFile::AnswerName(const std::string& key) const {
    for (const auto& rekey : m_rekeys) {
        if (rekey.first == key) {
            return rekey.second;
        }
    }
    return key;
}

bool ParameterFile::GetText(const std::string& key, std::string& text) const {
    const Entry* e = Find(key);
    if (e == nullptr || (e->type != "string" && e->type != "readonly" && e->type != "integer")) {
        return false;
    }
    text = e->value;
    return true;
}

bool ParameterFile::Update(const std::string& key, const std::string& text, std::int32_t* error) {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (e.key != key) {
            continue;
        }
        if (e.type == "readonly" || e.type == "error") {
            *error = kFieldNotModifiable;
            return false;
        }
        e.type = "string";
        e.value = text;
        for (std::string& line : m_lines) {
            // Matching the key plus a TAB keeps key a from matching a line for key ab.
            if (line.compare(0, key.size() + 1, key + "\t") == 0) {
                line = key + "\tstring\t" + text;
                break;
            }
        }
        // Update reaches Save only when an entry matched, and entries exist only when the variable
        // named a file, so m_path is set here.
        Save();
        return true;
    }
    *error = kUnknownFieldName;
    return false;
}

void ParameterFile::Save() const {
    const std::string temporary = m_path + ".new";
    {
        // The stream closes at the end of this scope, flushing every line before the rename
        // replaces the file.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : m_lines) {
            out << line << '\n';
        }
    }
    std::rename(temporary.c_str(), m_path.c_str());
}

}  // namespace standin
}  // namespace zok
