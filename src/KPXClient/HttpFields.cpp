/*
 * Fills and reads the flat list of header lines. set replaces the value of a line with the same
 * name, or else takes the next free slot past m_count. find and to_map look only at the first
 * m_count slots.
 */
#include "src/KPXClient/HttpFields.h"

namespace PLUV {

void HttpFields::set(std::string_view name, std::string_view value) {
    for (std::size_t i = 0; i < m_count; ++i) {
        if (m_fields[i].name == name) {
            m_fields[i].value.assign(value.data(), value.size());
            return;
        }
    }
    // The vector grows only when every slot is in use. Otherwise a slot given up by clear() is
    // reused, and assign keeps its strings' capacity.
    if (m_count == m_fields.size()) {
        m_fields.emplace_back();
    }
    Field& field = m_fields[m_count++];
    field.name.assign(name.data(), name.size());
    field.value.assign(value.data(), value.size());
}

const std::string* HttpFields::find(std::string_view name) const {
    for (std::size_t i = 0; i < m_count; ++i) {
        if (m_fields[i].name == name) {
            return &m_fields[i].value;
        }
    }
    return nullptr;
}

std::map<std::string, std::string> HttpFields::to_map() const {
    std::map<std::string, std::string> lines;
    for (std::size_t i = 0; i < m_count; ++i) {
        lines[m_fields[i].name] = m_fields[i].value;
    }
    return lines;
}

}  // namespace PLUV
