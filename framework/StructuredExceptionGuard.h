#pragma once

#include <exception>
#include <new>

#include "platform/FaultTranslator.h"

// Makes processor faults on the thread that builds it arrive as
// ONX::StructuredException (see platform::FaultTranslator for which faults
// can be translated and what happens to the others).
//
// Construction installs, keeping what it replaces:
//   - as terminate handler, one that writes the unhandled exception to
//     stderr and ends the process (abort), so an exception escaping a
//     guarded thread ends the process;
//   - no allocation-failure handler, so a failed allocation is not retried
//     and throws std::bad_alloc;
//   - translate_structured_exception as the thread's fault translator.
// Destruction puts them back: the terminate and allocation-failure handlers
// are process-wide, the translator belongs to the thread. A guard destroyed
// on another thread than the one that built it leaves the translators alone.
//
// Built on the heap by the owner of the thread it serves, first thing on
// that thread, and deleted by that owner.
class StructuredExceptionGuard {
public:
    StructuredExceptionGuard();
    ~StructuredExceptionGuard();

    StructuredExceptionGuard(const StructuredExceptionGuard&) = delete;
    StructuredExceptionGuard& operator=(const StructuredExceptionGuard&) = delete;

private:
    std::new_handler m_new_handler;
    std::terminate_handler m_terminate_handler;
    platform::FaultTranslator::Translator m_translator;
    long long m_thread_id;
};

// The translator the guard installs: throws ONX::StructuredException with the
// code for the record's fault code (22 for a code not in the table).
[[noreturn]] void translate_structured_exception(const platform::FaultRecord& record);
