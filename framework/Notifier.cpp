/*
 * Wraps a platform event descriptor: each operation forwards to it and turns a nonzero error code
 * into the matching exception, carrying file, line and code.
 */
#include "framework/Notifier.h"

#include "framework/LockExceptions.h"

namespace ONX {

Notifier::Notifier(const char* /*name*/) {
    const int error = m_event.open();
    if (error != 0) {
        throw CreateEventException(__FILE__, __LINE__, error);
    }
}

// The result of closing is not checked, so destruction never throws.
Notifier::~Notifier() {
    m_event.close();
}

void Notifier::post() {
    const int error = m_event.set();
    if (error != 0) {
        throw SetEventException(__FILE__, __LINE__, error);
    }
}

void Notifier::clear() {
    const int error = m_event.reset();
    if (error != 0) {
        throw ResetEventException(__FILE__, __LINE__, error);
    }
}

}  // namespace ONX
