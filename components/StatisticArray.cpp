/*
 * Keeps a growable array of owned Statistic pointers for one category. The add methods filter by
 * category, build a Statistic tagged with the array's component name, and append it, enlarging the
 * slots by kGrowth when they are full.
 */
#include "components/StatisticArray.h"

#include <algorithm>

#include "components/Statistic.h"

namespace PLUV {

ObjectPool StatisticArray::s_pool(sizeof(StatisticArray));

// The trailing () zero-fills the slots. A capacity of 0 is allowed: the first append grows it to
// 50.
StatisticArray::StatisticArray(int category, const char* component, std::uint32_t capacity)
    : m_capacity(capacity),
      m_category(category),
      m_items(new Statistic*[capacity]()),
      m_component_name(component != nullptr && *component != '\0' ? component
                                                                  : "UNKNOWN_COMPONENT") {}

StatisticArray::~StatisticArray() {
    // Deletes the statistics in reverse order of addition. The slot array itself is freed by
    // m_items.
    for (std::uint32_t i = m_count; i > 0; --i) {
        delete m_items[i - 1];
    }
}

void StatisticArray::append(Statistic* statistic) {
    if (m_count == m_capacity) {
        // Copies the pointers into a larger buffer. Reassigning m_items frees only the old buffer,
        // not the statistics it points to.
        std::unique_ptr<Statistic*[]> grown(new Statistic*[m_capacity + kGrowth]());
        std::copy(m_items.get(), m_items.get() + m_count, grown.get());
        m_items = std::move(grown);
        m_capacity += kGrowth;
    }
    m_items[m_count++] = statistic;
}

template <class Value>
void StatisticArray::add(const char* name, int category, Value value) {
    if (category == m_category) {
        // If append throws while growing, the unique_ptr frees the new statistic. release hands
        // ownership to the array only after the pointer is stored.
        std::unique_ptr<Statistic> s(
            new Statistic(name, category, m_component_name.c_str(), value));
        append(s.get());
        s.release();
    }
}

void StatisticArray::add_integer_statistic(const char* name, int category, std::int64_t value) {
    add(name, category, value);
}

void StatisticArray::add_double_statistic(const char* name, int category, double value) {
    add(name, category, value);
}

void StatisticArray::add_string_statistic(const char* name, int category, const char* value) {
    add(name, category, value);
}

Statistic* StatisticArray::get_statistic(std::uint32_t index) const {
    return index < m_count ? m_items[index] : nullptr;
}

}  // namespace PLUV
