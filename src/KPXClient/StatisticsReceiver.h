#pragma once

#include <cstdint>

#include "components/StatisticArray.h"
#include "framework/ReferenceCounted.h"
#include "framework/SmartPointer.h"

namespace PLUV {

// Where a component's performance statistics go: the array of one category
// and the counters of the component's scheduler, in this order.
class StatisticsReceiver : public ONX::ReferenceCounted {
public:
    virtual void receive(ONX::SmartPointer<StatisticArray> statistics, std::int32_t queue_now,
                         std::int32_t queue_max, std::int32_t dequeued_last,
                         std::int32_t dequeued_max, bool inhibited, std::uint64_t high_commands,
                         std::uint64_t low_commands, std::uint64_t timestamp,
                         std::uint64_t poll_count, std::uint64_t tick_count,
                         std::uint64_t missed_tick_count) = 0;
};

}  // namespace PLUV
