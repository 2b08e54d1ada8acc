/*
 * Lends field objects from a free list of FieldItem slots guarded by one mutex: borrowing pops the
 * head and returning pushes it back.
 */
#include "fieldtypes/FieldTypePool.h"

#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

FieldTypePool::FieldTypePool() : m_items{}, m_pool_size(0), m_free_head(nullptr) {}

FieldTypePool::~FieldTypePool() = default;

FieldItem* FieldTypePool::get_field() {
    std::lock_guard<std::mutex> guard(m_lock);
    FieldItem* item = m_free_head;
    // An empty list gives null rather than waiting or growing.
    if (item != nullptr) {
        m_free_head = item->next;
        item->next = nullptr;
    }
    return item;
}

FieldItem* FieldTypePool::get_field(unsigned char* address) {
    FieldItem* item = get_field();
    if (item != nullptr) {
        // The address is set after the lock is released; the slot is already off the list, so no
        // other caller holds it.
        item->field->set_address(address);
    }
    return item;
}

void FieldTypePool::return_field(FieldItem* item) {
    if (item == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    item->next = m_free_head;
    m_free_head = item;
}

}  // namespace QOR_NAMESPACE
