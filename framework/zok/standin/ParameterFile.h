#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/zok/HiwFieldValue.h"

namespace zok {
namespace standin {

// The stand-in parameter service's store: a text file named by the
// environment variable KPX_ZOK_HIW_FILE, read afresh on every request so a
// test can change it between requests. One parameter a line, fields
// separated by one TAB:
//
//   <key> TAB string TAB <text>        a string value
//   <key> TAB integer TAB <number>     a 32-bit integer value
//   <key> TAB int64 TAB <number>       a 64-bit integer value
//   <key> TAB double TAB <number>      a double value
//   <key> TAB error TAB <code>         no value; the service's error code
//   <key> TAB readonly TAB <text>      a string value that updates refuse
//
// Lines starting with "#" are comments. Two directives steer the answers
// of get requests, for tests:
//   !hold <n>     answers wait until n get requests are pending, then go
//                 out newest first
//   !stray <id>   before each answer, an empty answer with this id
//   !rekey <key> <name>   the value of key is answered under another name
// A key that is not in the file answers error 3 (UnknownFieldName).
class ParameterFile {
public:
    static constexpr const char* kVariable = "KPX_ZOK_HIW_FILE";
    static constexpr std::int32_t kUnknownFieldName = 3;
    static constexpr std::int32_t kFieldNotModifiable = 4;

    // Reads the file named by the variable (an empty store without one).
    ParameterFile();

    // The value of one key, as the service answers it.
    HiwFieldValue Get(const std::string& key) const;
    // The value as direct-access text; false for keys without a string or
    // integer value.
    bool GetText(const std::string& key, std::string& text) const;
    // Stores a string value and rewrites the file; false (with the error
    // code) when the key is unknown, read-only or holds an error.
    bool Update(const std::string& key, const std::string& text, std::int32_t* error);

    // The name under which the value of `key` is answered.
    std::string AnswerName(const std::string& key) const;

    std::uint32_t hold() const { return m_hold; }
    bool stray(std::uint32_t* id) const {
        *id = m_stray_id;
        return m_stray;
    }

private:
    struct Entry {
        std::string key;
        std::string type;
        std::string value;
    };
    const Entry* Find(const std::string& key) const;
    void Save() const;

    std::string m_path;
    std::vector<std::string> m_lines;  // the file as read, for rewriting
    std::vector<Entry> m_entries;
    std::vector<std::pair<std::string, std::string>> m_rekeys;
    std::uint32_t m_hold = 0;
    bool m_stray = false;
    std::uint32_t m_stray_id = 0;
};

}  // namespace standin
}  // namespace zok
