#pragma once

#include <utility>

namespace ONX {

// Intrusive shared handle over a class T derived from ONX::ReferenceCounted:
// every handle that holds an object counts one reference, and the release of
// the last one deletes the object. Null is allowed. Access (get, conversion,
// ->) checks nothing. One handle must not be assigned or destroyed by two
// threads at once; different handles to one object may be used freely.
template <class T>
class SmartPointer {
public:
    SmartPointer() : m_ptr(nullptr) {}
    SmartPointer(T* ptr) : m_ptr(ptr) { take(); }
    SmartPointer(const SmartPointer& other) : m_ptr(other.m_ptr) { take(); }
    SmartPointer(SmartPointer&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}

    // From a handle of another class, converted without a run-time check:
    // the caller answers for the object being a T. Shares the same count.
    template <class U>
    SmartPointer(const SmartPointer<U>& other) : m_ptr(static_cast<T*>(other.get())) {
        take();
    }

    ~SmartPointer() {
        if (m_ptr != nullptr) {
            m_ptr->decrement();
        }
    }

    // Holds ptr instead. The new object is counted before the old one is
    // released, so an object kept alive only through the old one survives.
    SmartPointer& operator=(T* ptr) {
        if (ptr != m_ptr) {
            T* old = m_ptr;
            m_ptr = ptr;
            take();
            if (old != nullptr) {
                old->decrement();
            }
        }
        return *this;
    }
    SmartPointer& operator=(const SmartPointer& other) { return *this = other.m_ptr; }
    SmartPointer& operator=(SmartPointer&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(m_ptr, std::exchange(other.m_ptr, nullptr));
            if (old != nullptr) {
                old->decrement();
            }
        }
        return *this;
    }

    T* get() const { return m_ptr; }
    operator T*() const { return m_ptr; }
    T* operator->() const { return m_ptr; }

private:
    void take() {
        if (m_ptr != nullptr) {
            m_ptr->increment();
        }
    }

    T* m_ptr;
};

}  // namespace ONX
