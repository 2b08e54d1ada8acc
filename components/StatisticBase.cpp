/*
 * Implements the text-valued statistic. Each set_value turns its argument into text and then calls
 * update_time_stamp, which records whole seconds from the platform wall clock. Equality and
 * ordering look only at the two names. get_name_part lets callers walk a dotted name piece by
 * piece.
 */
#include "components/StatisticBase.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "platform/Clock.h"

namespace PLUV {

namespace {

std::int64_t now_seconds() {
    // Microseconds divided down to whole seconds, truncating.
    return platform::Clock::wall_us() / 1000000;
}

}  // namespace

StatisticBase::StatisticBase() = default;

bool StatisticBase::update_from(const StatisticBase& other) {
    // A different statistic leaves this one untouched, both its value and its stamp.
    if (!(*this == other)) {
        return false;
    }
    m_value = other.m_value;
    update_time_stamp();
    return true;
}

bool StatisticBase::operator==(const StatisticBase& other) const {
    return m_name == other.m_name && m_component_name == other.m_component_name;
}

bool StatisticBase::operator!=(const StatisticBase& other) const {
    return !(*this == other);
}

// Example: component "A" with name "z" sorts before component "B" with name "a".
bool StatisticBase::operator<(const StatisticBase& other) const {
    if (m_component_name == other.m_component_name) {
        return m_name < other.m_name;
    }
    return m_component_name < other.m_component_name;
}

bool StatisticBase::operator>(const StatisticBase& other) const {
    if (m_component_name == other.m_component_name) {
        return m_name > other.m_name;
    }
    return m_component_name > other.m_component_name;
}

void StatisticBase::set_value(std::int64_t value) {
    char text[32];
    // 32 bytes hold any int64 in decimal, at most 20 characters, plus the terminator.
    std::snprintf(text, sizeof text, "%" PRId64, value);
    m_value = text;
    update_time_stamp();
}

void StatisticBase::set_value(double value) {
    // Large magnitudes need more than any fixed buffer: size the text first.
    char text[128];
    // snprintf returns the full length it needed. For example, 1e200 with "%f" needs over 200
    // characters, so it is formatted again into needed + 1 bytes, and the terminator is then
    // dropped.
    const int needed = std::snprintf(text, sizeof text, "%f", value);
    if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof text) {
        m_value = text;
    } else if (needed > 0) {
        std::string wide(static_cast<std::size_t>(needed) + 1, '\0');
        std::snprintf(&wide[0], wide.size(), "%f", value);
        wide.resize(static_cast<std::size_t>(needed));
        m_value = wide;
    } else {
        // A negative result means formatting failed. The value becomes empty but is still stamped.
        m_value.clear();
    }
    update_time_stamp();
}

void StatisticBase::set_value(const std::string& value) {
    m_value = value;
    update_time_stamp();
}

void StatisticBase::update_time_stamp() {
    m_time_stamp = now_seconds();
}

std::string StatisticBase::to_string() const {
    return m_component_name + ":" + m_name + "=" + m_value;
}

// Trace for "a.b": start 0 gives "a" and returns 2, then start 2 gives "b" and returns 0xFFFFFFFF.
// For "a..b", start 2 is on a '.', which gives an empty part and returns 3.
std::uint32_t StatisticBase::get_name_part(std::uint32_t start, std::string& part) const {
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    if (start >= m_name.size()) {
        part.clear();
        return kNone;
    }
    if (m_name[start] == '.') {
        part.clear();
        return start + 1;
    }
    const std::size_t point = m_name.find('.', start);
    if (point == std::string::npos) {
        part = m_name.substr(start);
        return kNone;
    }
    part = m_name.substr(start, point - start);
    return static_cast<std::uint32_t>(point + 1);
}

std::string statistic_local_time() {
    const platform::CalendarTime t = platform::Clock::local(now_seconds());
    char text[32];
    // Zero-padded fixed widths give a 14-character text for four-digit years.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

}  // namespace PLUV
