// The slot through which a pool lends one field type object.

#ifndef FIELDTYPES_FIELDITEM_H
#define FIELDTYPES_FIELDITEM_H

#include "fieldtypes/QorNamespace.h"

namespace QOR_NAMESPACE {

class BaseFieldType;

struct FieldItem {
    BaseFieldType* field;  // the object held in this slot
    FieldItem* next;       // next free slot; null at the end of the free list
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_FIELDITEM_H
