#pragma once

#include <string>

#include "framework/CommandProducer.h"

namespace PLUV {

// The interface through which a component's statistics are collected.
// get_statistics queues a priority command: the component builds a
// StatisticArray of that category and passes it on. get_component_name
// answers at once on the caller's thread (the name never changes).
class PerformanceStatisticsProducer : public ONX::CommandProducer {
public:
    static constexpr const char* kTypeName = "PStatsProducerInterfaceType";

    PerformanceStatisticsProducer(ONX::CommandConsumer* component, std::string name)
        : ONX::CommandProducer(component, std::move(name), kTypeName) {}

    virtual void get_statistics(int category) = 0;
    virtual std::string get_component_name() = 0;
};

}  // namespace PLUV
