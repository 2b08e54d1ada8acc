// Thrown by a conversion to XML when the value cannot be written into the
// output buffer.

#ifndef FIELDTYPES_FIELDVALUEEXCEPTION_H
#define FIELDTYPES_FIELDVALUEEXCEPTION_H

#include <stdexcept>
#include <string>

#include "fieldtypes/QorNamespace.h"

namespace QOR_NAMESPACE {

class FieldValueException : public std::logic_error {
public:
    explicit FieldValueException(const std::string& what) : std::logic_error(what) {}
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_FIELDVALUEEXCEPTION_H
