/*
 * Binds a handle to the log manager instance or leaves it unbound, and reports use of an unbound
 * handle.
 */
#include "framework/LogHandle.h"

#include "framework/LogExceptions.h"

namespace ONX {

LogHandle::LogHandle() : m_log_manager(nullptr), m_class_name("Unspecified") {}

LogHandle::LogHandle(std::string class_name)
    : m_log_manager(LogManager::instance()), m_class_name(std::move(class_name)) {}

LogHandle::LogHandle(const LogHandle& other, std::string class_name)
    : m_log_manager(other.m_log_manager), m_class_name(std::move(class_name)) {}

void LogHandle::initialise(std::string class_name) {
    m_log_manager = LogManager::instance();
    m_class_name = std::move(class_name);
}

LogManager* LogHandle::log() const {
    if (m_log_manager == nullptr) {
        // The file and line given are fixed values, not the throw site's __FILE__ and __LINE__.
        throw NullLogHandleException("LogHandle", 78);
    }
    return m_log_manager;
}

}  // namespace ONX
