/*
 * While a guard lives, it installs a terminate handler that reports the escaping exception and
 * aborts, an empty allocation-failure handler, and a fault translator that throws
 * StructuredException. Destruction restores what each replaced.
 */
#include "framework/StructuredExceptionGuard.h"

#include <cstdlib>
#include <iostream>

#include "framework/Exception.h"
#include "framework/StructuredException.h"
#include "platform/SystemInfo.h"

namespace {

// May not return: the process ends here.
[[noreturn]] void end_process() {
    std::cerr << "Unhandled exception, the process ends: ";
    try {
        // Rethrowing the exception in flight is the only way to learn its type: ONX::Exception is
        // written with its own stream operator, other standard exceptions through what().
        const std::exception_ptr current = std::current_exception();
        if (current) {
            std::rethrow_exception(current);
        }
        std::cerr << "no exception in flight" << std::endl;
    } catch (const ONX::Exception& e) {
        std::cerr << e;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    } catch (...) {
        std::cerr << "unknown exception" << std::endl;
    }
    std::abort();
}

}  // namespace

void translate_structured_exception(const platform::FaultRecord& record) {
    throw ONX::StructuredException(ONX::StructuredException::code_for(record.code));
}

StructuredExceptionGuard::StructuredExceptionGuard()
    : m_thread_id(platform::SystemInfo::current_thread_id()) {
    m_terminate_handler = std::set_terminate(end_process);
    m_new_handler = std::set_new_handler(nullptr);
    m_translator = platform::FaultTranslator::set_translator(translate_structured_exception);
}

StructuredExceptionGuard::~StructuredExceptionGuard() {
    std::set_terminate(m_terminate_handler);
    std::set_new_handler(m_new_handler);
    // The translator belongs to a thread, so restoring it from another thread would overwrite that
    // thread's translator instead.
    if (platform::SystemInfo::current_thread_id() == m_thread_id) {
        platform::FaultTranslator::set_translator(m_translator);
    }
}
