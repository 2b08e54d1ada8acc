#include "framework/ReferenceCounted.h"

namespace ONX {

ReferenceCounted::~ReferenceCounted() = default;

void ReferenceCounted::increment() {
    m_lock.lock();
    ++m_count;
    m_lock.unlock();
}

void ReferenceCounted::decrement() {
    m_lock.lock();
    const std::int64_t left = --m_count;
    m_lock.unlock();
    // Nobody else holds a reference now, so nobody can be waiting for the
    // lock that goes with the object.
    if (left == 0) {
        delete this;
    }
}

}  // namespace ONX
