// Helpers over pugixml nodes.

#ifndef FIELDTYPES_PUGIXMLHELPER_H
#define FIELDTYPES_PUGIXMLHELPER_H

#include <cstdint>

#include <pugixml.hpp>

#include "fieldtypes/QorNamespace.h"

namespace QOR_NAMESPACE {

class PugixmlHelper {
public:
    // Children of parent whose name matches name ignoring case (any name
    // when null) and, unless include_blank, whose text (first character-data
    // child) is neither empty nor "#BLANK#".
    static uint32_t get_child_node_count(const pugi::xml_node* parent, const char* name,
                                         bool include_blank);
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_PUGIXMLHELPER_H
