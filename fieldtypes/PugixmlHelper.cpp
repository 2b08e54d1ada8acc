/*
 * Counts a node's children, filtered by a case-insensitive name and by blankness.
 * SymbolListFieldType uses it for its map count hint.
 */
#include "fieldtypes/PugixmlHelper.h"

#include <strings.h>

#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

uint32_t PugixmlHelper::get_child_node_count(const pugi::xml_node* parent, const char* name,
                                             bool include_blank) {
    uint32_t count = 0;
    // parent must not be null. With name "name", children named "NAME" and "Name" both count.
    for (pugi::xml_node child = parent->first_child(); child; child = child.next_sibling()) {
        if (name != nullptr && strcasecmp(child.name(), name) != 0) {
            continue;
        }
        if (!include_blank && BaseFieldType::isNullOrBlank(child.child_value())) {
            continue;
        }
        ++count;
    }
    return count;
}

}  // namespace QOR_NAMESPACE
