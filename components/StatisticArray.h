#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/ObjectPool.h"
#include "framework/ReferenceCounted.h"

namespace PLUV {

class Statistic;

// The statistics of one category that one component reports, in the order
// they were added, handed on through ONX::SmartPointer<StatisticArray>.
// Statistics of another category are silently not added. The array owns
// its statistics and grows by 50 slots when full. Allocated from a pool of
// its own; no lock (built by one thread, read by one at a time).
class StatisticArray : public ONX::ReferenceCounted {
public:
    static constexpr std::uint32_t kGrowth = 50;

    // A null or empty component name becomes "UNKNOWN_COMPONENT".
    StatisticArray(int category, const char* component, std::uint32_t capacity);
    ~StatisticArray() override;
    StatisticArray(const StatisticArray&) = delete;
    StatisticArray& operator=(const StatisticArray&) = delete;

    void add_integer_statistic(const char* name, int category, std::int64_t value);
    void add_double_statistic(const char* name, int category, double value);
    void add_string_statistic(const char* name, int category, const char* value);

    std::uint32_t get_count() const { return m_count; }
    std::uint32_t get_capacity() const { return m_capacity; }
    const std::string& get_component_name() const { return m_component_name; }
    int get_category() const { return m_category; }
    // Lent; null when index >= count.
    Statistic* get_statistic(std::uint32_t index) const;

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

private:
    template <class Value>
    void add(const char* name, int category, Value value);
    void append(Statistic* statistic);

    std::uint32_t m_count = 0;
    std::uint32_t m_capacity;
    int m_category;
    std::unique_ptr<Statistic*[]> m_items;
    std::string m_component_name;

    static ObjectPool s_pool;
};

}  // namespace PLUV
