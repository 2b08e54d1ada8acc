// A pool of ready field type objects of one class, lent for one conversion.
//
//   FieldItem* item = pool->get_field(value_address);  // null when all lent
//   item->field->znqb_to_xml(out, size);
//   pool->return_field(item);                          // also after a throw
//
// The free list is a stack: a fresh pool lends slot 0 first, and the slot
// returned last is lent next. Borrowing and returning allocate nothing; a
// short lock makes them safe from several threads. A slot goes back once,
// to the pool that lent it. FieldTypePool_T fills the pool.

#ifndef FIELDTYPES_FIELDTYPEPOOL_H
#define FIELDTYPES_FIELDTYPEPOOL_H

#include <cstdint>
#include <mutex>

#include "fieldtypes/FieldItem.h"
#include "fieldtypes/QorNamespace.h"
#include "framework/LogHandle.h"

namespace QOR_NAMESPACE {

class FieldTypePool {
public:
    FieldTypePool();
    virtual ~FieldTypePool();

    FieldTypePool(const FieldTypePool&) = delete;
    FieldTypePool& operator=(const FieldTypePool&) = delete;

    // The first free slot, or null when every object is lent.
    FieldItem* get_field();
    // The same, with the slot's object bound to address.
    FieldItem* get_field(unsigned char* address);
    // Puts the slot back at the front of the free list; null is ignored. The
    // object keeps its address and blank flag until the next borrower.
    void return_field(FieldItem* item);

    uint16_t get_pool_size() const { return m_pool_size; }

protected:
    static constexpr uint16_t MAX_FIELDS = 512;

    FieldItem m_items[MAX_FIELDS];
    uint16_t m_pool_size;
    FieldItem* m_free_head;
    ONX::LogHandle m_log;  // unnamed; nothing is logged through it
    std::mutex m_lock;     // guards m_free_head and the links
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_FIELDTYPEPOOL_H
