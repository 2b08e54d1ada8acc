#pragma once

#include <cstdint>

#include "framework/Mutex.h"

namespace ONX {

// Base of every shared object: a count of references under the object's own
// mutex. A new object starts at 0; the decrement that brings the count back
// to 0 deletes the object (on the releasing thread). Shared objects live on
// the heap and are deleted only through decrement(), as a rule by
// SmartPointer.
//
// A copy of a shared object is a new object: it starts at count 0.
class ReferenceCounted {
public:
    ReferenceCounted() = default;
    ReferenceCounted(const ReferenceCounted&) : ReferenceCounted() {}
    ReferenceCounted& operator=(const ReferenceCounted&) { return *this; }
    virtual ~ReferenceCounted();

    // Takes one reference.
    void increment();
    // Releases one reference; the one that leaves none deletes the object.
    void decrement();

private:
    std::int64_t m_count = 0;
    Mutex m_lock;
};

}  // namespace ONX
