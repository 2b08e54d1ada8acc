// A FieldTypePool filled with n objects of field type class T, each made
// with a null address and T's own data type. For n of 0 or MAX_FIELDS and
// more the pool stays empty. The pool deletes its objects, lent or free.

#ifndef FIELDTYPES_FIELDTYPEPOOL_T_H
#define FIELDTYPES_FIELDTYPEPOOL_T_H

#include "fieldtypes/FieldTypePool.h"

namespace QOR_NAMESPACE {

template <class T, int Unused = 0>
class FieldTypePool_T : public FieldTypePool {
public:
    explicit FieldTypePool_T(uint16_t n) {
        if (n == 0 || n >= MAX_FIELDS) {
            return;
        }
        try {
            for (uint16_t i = 0; i < n; ++i) {
                m_items[i].field = new T();
                m_items[i].next = i + 1 < n ? &m_items[i + 1] : nullptr;
                m_pool_size = static_cast<uint16_t>(i + 1);
            }
        } catch (...) {
            release();
            throw;
        }
        m_free_head = &m_items[0];
    }

    ~FieldTypePool_T() override { release(); }

private:
    void release() {
        for (uint16_t i = 0; i < m_pool_size; ++i) {
            delete m_items[i].field;
            m_items[i].field = nullptr;
            m_items[i].next = nullptr;
        }
        m_pool_size = 0;
        m_free_head = nullptr;
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_FIELDTYPEPOOL_T_H
