#include "components/ZOKHiwResponseHandler.h"

#include "components/ConfigurationComponent.h"

namespace PLUV {

ZOKHiwResponseHandler::ZOKHiwResponseHandler(ConfigurationComponent* component,
                                             const ONX::LogHandle* log)
    : m_component(component), m_log(log) {}

ZOKHiwResponseHandler::~ZOKHiwResponseHandler() = default;

void ZOKHiwResponseHandler::Response(const zok::ConstantVector<zok::HiwFieldValue>& values,
                                     std::uint32_t id) {
    m_component->process_hiw_response(values, id);
}

void ZOKHiwResponseHandler::UpdateFailure(const zok::ConstantVector<zok::HiwFieldValue>& values,
                                          std::int32_t) {
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        ONX_LOG_ERR(*m_log, 12510, this, "Failed to update ZOK parameter: " << values[i].Name());
    }
}

}  // namespace PLUV
