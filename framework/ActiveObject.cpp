#include "framework/ActiveObject.h"

#include <cerrno>

#include "framework/SchedulerExceptions.h"
#include "framework/StructuredExceptionGuard.h"

namespace ONX {

namespace {

const logmask_t kDebugMask(1ULL << 31, 0, 0);  // bit 32

// Thread priority levels and the nice values that stand for them.
struct PriorityLevel {
    short level;
    int nice;
};
const PriorityLevel kLevels[] = {{-15, 19}, {-2, 10}, {-1, 5},  {0, 0},
                                 {1, -5},   {2, -10}, {15, -20}};

bool nice_of(short level, int* nice) {
    for (const PriorityLevel& entry : kLevels) {
        if (entry.level == level) {
            *nice = entry.nice;
            return true;
        }
    }
    return false;
}

bool level_of(int nice, int* level) {
    for (const PriorityLevel& entry : kLevels) {
        if (entry.nice == nice) {
            *level = entry.level;
            return true;
        }
    }
    return false;
}

}  // namespace

ActiveObject::ActiveObject() : m_log_handle("ActiveObject") {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Constructing");
}

ActiveObject::~ActiveObject() {
    delete m_se_guard;
    m_se_guard = nullptr;
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Destructing");
}

void ActiveObject::start() {
    m_start_gate.lock();
    const int rc = m_thread.start(&ActiveObject::thread_routine, this);
    if (rc != 0) {
        m_start_gate.unlock();
        ONX_LOG_ERR(m_log_handle, 10537, this, "Failed to create thread, ret = [" << rc << "]");
        throw ThreadCreateException(__FILE__, __LINE__, rc);
    }
    // The new thread waits for this: the handle is in place before run() can
    // delete the object, and nothing below touches the object.
    m_start_gate.unlock();
}

void ActiveObject::thread_routine(void* object) {
    ActiveObject* self = static_cast<ActiveObject*>(object);
    self->m_start_gate.lock();
    self->m_start_gate.unlock();
    self->m_se_guard = new StructuredExceptionGuard();
    self->run();
}

int ActiveObject::set_thread_priority(short priority) {
    int nice = 0;
    if (!nice_of(priority, &nice)) {
        m_last_error = EINVAL;
        return -1;
    }
    int rc = m_thread.set_nice(nice);
    int now = 0;
    if (rc == 0) {
        rc = m_thread.get_nice(&now);
    }
    if (rc != 0) {
        m_last_error = rc;
        return -1;
    }
    return now == nice ? 0 : -1;
}

int ActiveObject::get_thread_priority() {
    int nice = 0;
    int level = 0;
    if (m_thread.get_nice(&nice) != 0 || !level_of(nice, &level)) {
        return 0;
    }
    return level;
}

int ActiveObject::set_thread_affinity(unsigned short ideal_processor,
                                      unsigned short affinity_mask) {
    if (ideal_processor >= 1 && ideal_processor <= 64 && !m_thread.joinable()) {
        m_last_error = EINVAL;
        return -1;
    }
    if (affinity_mask != 0) {
        const int rc = m_thread.set_affinity(affinity_mask);
        if (rc != 0) {
            m_last_error = rc;
            return -1;
        }
    }
    return 0;
}

}  // namespace ONX
