#pragma once

#include <ostream>
#include <string>

#include "framework/LogManager.h"
#include "framework/logmask_t.h"

namespace ONX {

// Every object that logs owns a LogHandle named after its class; the name is
// written into each of its records. A handle made without arguments is unbound
// ("Unspecified"): every statement through it is silently dropped.
//
// Writing a log line -- one macro per level, each a complete statement:
//
//   ONX_LOG_DEBUG(handle, mask, object, text...)
//   ONX_LOG_INFO (handle, mask, object, text...)
//   ONX_LOG_INF  (handle, number, object, text...)   numbered information
//   ONX_LOG_WRN  (handle, number, object, text...)   + event record
//   ONX_LOG_ERR  (handle, number, object, text...)   + event record + alarm
//   ONX_LOG_CRI  (handle, number, object, text...)   + event record + alarm
//   ONX_LOG_CLR  (handle, number, object, text...)   + event record + alarm
//   ONX_LOG_NUMBERED(handle, level, number, object, application, text...)
//
// - `text` is a stream insertion chain: ONX_LOG_ERR(m_log, 10508, this,
//   "Could not find: " << c << " " << n). The statement adds the line feed.
//   Numbers come out in decimal.
// - `mask` is the class's logmask_t constant (e.g. logmask_t(0x1) for bit 1).
//   A DEBUG or INFO line is written when the mask is all zero or shares a bit
//   with the process mask. The test is made first, without a lock: a line that
//   does not pass costs three loads and ANDs -- its text is never evaluated.
// - `object` is the logging object (`this`), or nullptr for none; its address
//   is written into the record.
// - `application` names the alarm's application ("KPXClient" for the
//   program's own components); the short numbered forms pass nullptr, which
//   sends "ApplicationName".
// - A statement never throws and returns nothing: any failure (unbound handle,
//   output turned off, a throwing insertion) loses the line and nothing else.
// - The text is evaluated under the log manager's lock, once per line.
class LogHandle {
public:
    // Unbound, class name "Unspecified".
    LogHandle();
    // Bound to LogManager::instance(); throws NoLogManagerException before the
    // log manager exists.
    explicit LogHandle(std::string class_name);
    LogHandle(const LogHandle& other) = default;
    // The other handle's manager with a new class name.
    LogHandle(const LogHandle& other, std::string class_name);
    LogHandle& operator=(const LogHandle& other) = default;
    ~LogHandle() = default;

    // Binds to LogManager::instance() (same exception) and renames.
    void initialise(std::string class_name);

    // The bound manager; throws NullLogHandleException when unbound.
    LogManager* log() const;

    const std::string& classname() const noexcept { return m_class_name; }

    // The bound manager or null; never throws.
    LogManager* manager() const noexcept { return m_log_manager; }

    // The gate of DEBUG and INFO lines: bound, mask passes, log enabled.
    bool passes(const logmask_t& mask) const noexcept {
        return m_log_manager != nullptr && m_log_manager->filter(mask) &&
               m_log_manager->log_enabled();
    }

    // One statement at `level` (what the macros call). `text` is a callable
    // taking LogStream&. DEBUG and INFO are not gated here.
    template <class TextFn>
    void write(LogLevel level, int number, const void* object, const char* application,
               const TextFn& text) const noexcept {
        if (m_log_manager != nullptr) {
            m_log_manager->write_line(m_class_name.c_str(), level, number, object, application,
                                      LogText{&call_text<TextFn>, &text});
        }
    }

private:
    template <class TextFn>
    static void call_text(LogStream& os, const void* text) {
        (*static_cast<const TextFn*>(text))(os);
    }

    LogManager* m_log_manager;
    std::string m_class_name;
};

}  // namespace ONX

#define ONX_LOG_MASKED_(level_, handle_, mask_, object_, ...)                        \
    do {                                                                             \
        const ::ONX::LogHandle& onx_log_handle_ = (handle_);                         \
        if (onx_log_handle_.passes(mask_)) {                                         \
            onx_log_handle_.write(                                                   \
                level_, -1, (object_), nullptr,                                      \
                [&](::ONX::LogStream& onx_log_os_) { onx_log_os_ << __VA_ARGS__; }); \
        }                                                                            \
    } while (0)

#define ONX_LOG_NUMBERED(handle_, level_, number_, object_, application_, ...)               \
    do {                                                                                     \
        (handle_).write(level_, (number_), (object_), (application_),                        \
                        [&](::ONX::LogStream& onx_log_os_) { onx_log_os_ << __VA_ARGS__; }); \
    } while (0)

#define ONX_LOG_DEBUG(handle_, mask_, object_, ...) \
    ONX_LOG_MASKED_(::ONX::LogLevel::Debug, handle_, mask_, object_, __VA_ARGS__)
#define ONX_LOG_INFO(handle_, mask_, object_, ...) \
    ONX_LOG_MASKED_(::ONX::LogLevel::Info, handle_, mask_, object_, __VA_ARGS__)
#define ONX_LOG_INF(handle_, number_, object_, ...) \
    ONX_LOG_NUMBERED(handle_, ::ONX::LogLevel::Inf, number_, object_, nullptr, __VA_ARGS__)
#define ONX_LOG_WRN(handle_, number_, object_, ...) \
    ONX_LOG_NUMBERED(handle_, ::ONX::LogLevel::Wrn, number_, object_, nullptr, __VA_ARGS__)
#define ONX_LOG_ERR(handle_, number_, object_, ...) \
    ONX_LOG_NUMBERED(handle_, ::ONX::LogLevel::Err, number_, object_, nullptr, __VA_ARGS__)
#define ONX_LOG_CRI(handle_, number_, object_, ...) \
    ONX_LOG_NUMBERED(handle_, ::ONX::LogLevel::Cri, number_, object_, nullptr, __VA_ARGS__)
#define ONX_LOG_CLR(handle_, number_, object_, ...) \
    ONX_LOG_NUMBERED(handle_, ::ONX::LogLevel::Clr, number_, object_, nullptr, __VA_ARGS__)
