// The namespace of the field types.

#ifndef FIELDTYPES_QORNAMESPACE_H
#define FIELDTYPES_QORNAMESPACE_H

#define QOR_NAMESPACE qor

#endif  // FIELDTYPES_QORNAMESPACE_H
