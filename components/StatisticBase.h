#pragma once

#include <cstdint>
#include <string>

namespace PLUV {

// One named performance value of a component, kept as text with the time it
// was set (seconds since 1970 UTC). Two statistics are the same statistic
// when their names and component names are equal; value, category and time
// do not count. Only ever destroyed as part of a PLUV::Statistic.
class StatisticBase {
public:
    StatisticBase();

    // When *this == other: takes the other's value, stamps now, true.
    virtual bool update_from(const StatisticBase& other);
    virtual bool operator==(const StatisticBase& other) const;
    virtual bool operator!=(const StatisticBase& other) const;
    // By component name, then by name.
    virtual bool operator<(const StatisticBase& other) const;
    virtual bool operator>(const StatisticBase& other) const;

    // Each sets the value text and stamps now: decimal; "%f" (six decimals,
    // as long as the number needs); the text itself.
    void set_value(std::int64_t value);
    void set_value(double value);
    void set_value(const std::string& value);

    std::string get_value() const { return m_value; }
    std::int64_t get_time_stamp() const { return m_time_stamp; }
    void update_time_stamp();
    // component name ":" name "=" value
    std::string to_string() const;

    // Walks a dotted name: `part` is the name from `start` up to the next
    // "." (empty when `start` is at a "."); returns the start of the next
    // part, or 0xFFFFFFFF when none follows.
    std::uint32_t get_name_part(std::uint32_t start, std::string& part) const;

    const std::string& get_name() const { return m_name; }
    const std::string& get_component_name() const { return m_component_name; }
    int get_category() const { return m_category; }

protected:
    ~StatisticBase() = default;

    std::int64_t m_time_stamp = 0;
    std::string m_value;
    std::string m_name = "UNINITIALISED";
    std::string m_component_name;
    int m_category = -1;
};

// The local time now as "%Y%m%d%H%M%S".
std::string statistic_local_time();

}  // namespace PLUV
