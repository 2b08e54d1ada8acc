#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace PLUV {

// The name-value lines of one HTTP header, as a flat list whose strings keep
// their room from message to message: once a session has seen headers of a
// size, filling the list for the next one allocates nothing. Names are
// compared byte for byte ("content-length" is not "Content-Length"); a name
// stored again replaces its value. A header holds a handful of lines, so a
// look-up walks the list.
class HttpFields {
public:
    void set(std::string_view name, std::string_view value);
    // The value of the name, or null when no line has that name.
    const std::string* find(std::string_view name) const;
    // Forgets every line (and keeps the room).
    void clear() { m_count = 0; }
    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    // The lines as a map, for tests and traces.
    std::map<std::string, std::string> to_map() const;

private:
    struct Field {
        std::string name;
        std::string value;
    };
    std::vector<Field> m_fields;  // the first m_count are in use
    std::size_t m_count = 0;
};

}  // namespace PLUV
