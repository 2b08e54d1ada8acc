#pragma once

#include "platform/EventFd.h"

namespace ONX {

// Manual-reset event on which a scheduler waits: post() sets it, clear()
// resets it, and while it is set every poll of get_handle() for POLLIN
// returns at once. Posting several times before a clear wakes a waiter once.
// Any thread may post; the owning thread clears and waits.
//
// The name is accepted for compatibility and not used: events here are
// private to the process.
class Notifier {
public:
    // Throws ONX::CreateEventException (with errno) when the event cannot be
    // made.
    explicit Notifier(const char* name = nullptr);
    virtual ~Notifier();

    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Sets the event; throws ONX::SetEventException (with errno) on failure.
    void post();
    // Resets the event; throws ONX::ResetEventException (with errno) on
    // failure.
    void clear();
    // The descriptor to wait on.
    int get_handle() const { return m_event.fd(); }

private:
    platform::EventFd m_event;
};

}  // namespace ONX
