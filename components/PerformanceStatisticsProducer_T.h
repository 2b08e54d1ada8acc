#pragma once

#include <string>

#include "components/PerformanceStatisticsProducer.h"
#include "framework/ArgCommand.h"

namespace PLUV {

// PerformanceStatisticsProducer for a component class C: get_statistics is a
// priority command calling C::get_statistics; get_component_name answers at
// once with C's name.
template <class C>
class PerformanceStatisticsProducer_T : public PerformanceStatisticsProducer {
public:
    PerformanceStatisticsProducer_T(C* component, std::string name)
        : PerformanceStatisticsProducer(component, std::move(name)), m_component(component) {}

    void get_statistics(int category) override {
        queue_priority_command(
            new ONX::SingleArgCommand<C, int>(m_component, &C::get_statistics, category));
    }
    std::string get_component_name() override { return m_component->get_name(); }

private:
    C* m_component;
};

}  // namespace PLUV
