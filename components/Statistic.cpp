/*
 * Constructs pooled Statistic objects. Each typed constructor sets the identity first and then the
 * value, and setting the value also stamps the current time.
 */
#include "components/Statistic.h"

#include <string>

namespace PLUV {

ObjectPool Statistic::s_pool(sizeof(Statistic));

Statistic::Statistic() = default;

Statistic::Statistic(const char* name, int category, const char* component, std::int64_t value) {
    set_identity(name, category, component);
    set_value(value);
}

Statistic::Statistic(const char* name, int category, const char* component, double value) {
    set_identity(name, category, component);
    set_value(value);
}

Statistic::Statistic(const char* name, int category, const char* component, const char* value) {
    set_identity(name, category, component);
    // A null text becomes an empty value instead of a std::string built from a null pointer.
    set_value(std::string(value != nullptr ? value : ""));
}

Statistic::~Statistic() = default;

void Statistic::set_identity(const char* name, int category, const char* component) {
    // Null name and component become empty strings, replacing the "UNINITIALISED" default name.
    m_name = name != nullptr ? name : "";
    m_category = category;
    m_component_name = component != nullptr ? component : "";
}

}  // namespace PLUV
