/*
 * Forwards the parameter service's callbacks to the configuration component under one mutex, so
 * detach can clear both pointers only while no callback is inside the component, and every later
 * callback does nothing.
 */
#include "components/ZOKHiwResponseHandler.h"

#include "components/ConfigurationComponent.h"

namespace PLUV {

ZOKHiwResponseHandler::ZOKHiwResponseHandler(ConfigurationComponent* component,
                                             const ONX::LogHandle* log)
    : m_component(component), m_log(log) {}

ZOKHiwResponseHandler::~ZOKHiwResponseHandler() = default;

void ZOKHiwResponseHandler::detach() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_component = nullptr;
    m_log = nullptr;
}

void ZOKHiwResponseHandler::Response(const zok::ConstantVector<zok::HiwFieldValue>& values,
                                     std::uint32_t id) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_component != nullptr) {
        m_component->process_hiw_response(values, id);
    }
}

void ZOKHiwResponseHandler::UpdateFailure(const zok::ConstantVector<zok::HiwFieldValue>& values,
                                          std::int32_t) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_log == nullptr) {
        return;
    }
    // Each value of the failed update gets its own ERR 12510 entry naming its key; the error code
    // argument is not logged.
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        ONX_LOG_ERR(*m_log, 12510, this, "Failed to update ZOK parameter: " << values[i].Name());
    }
}

}  // namespace PLUV
