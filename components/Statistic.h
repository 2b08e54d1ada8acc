#pragma once

#include <cstddef>
#include <cstdint>

#include "components/StatisticBase.h"
#include "framework/ObjectPool.h"
#include "framework/ReferenceCounted.h"

namespace PLUV {

// A statistic as a shared object. Allocated from a pool of its own; the
// PLUV::StatisticArray that holds one deletes it outright.
class Statistic : public ONX::ReferenceCounted, public StatisticBase {
public:
    Statistic();
    // Name, category and component, then the value (time stamp now).
    Statistic(const char* name, int category, const char* component, std::int64_t value);
    Statistic(const char* name, int category, const char* component, double value);
    Statistic(const char* name, int category, const char* component, const char* value);
    ~Statistic() override;

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

private:
    void set_identity(const char* name, int category, const char* component);

    static ObjectPool s_pool;
};

}  // namespace PLUV
