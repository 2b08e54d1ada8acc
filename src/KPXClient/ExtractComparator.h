#pragma once

#include <vector>

#include "kpxapi/t_dbe_global_field.h"

namespace PLUV {

// A node of a record query: operator nodes (AND, OR, optionally negated)
// over field leaves that compare one field with a value given as XML text.
// The root is owned by the record request; a node owns its children.
// compare changes neither the tree nor the fields. Client thread only.
class ExtractComparator {
public:
    ExtractComparator() = default;
    virtual ~ExtractComparator() = default;
    ExtractComparator(const ExtractComparator&) = delete;
    ExtractComparator& operator=(const ExtractComparator&) = delete;

    // True when the record's fields satisfy this node.
    virtual bool compare(const std::vector<KPXAPI::t_dbe_global_field>& fields) const = 0;
};

}  // namespace PLUV
