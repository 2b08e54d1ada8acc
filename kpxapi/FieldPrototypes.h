#pragma once

// Field prototypes by dictionary acronym: a t_dbe_global_field with the
// field's number, data type and value size, an empty value (no buffer) and
// every subfield flag UNCHANGED, built once per acronym and kept.
//
// Look-ups are safe from several threads. The kept prototypes belong to the
// dictionary they were built from: reload_field_dictionary reloads the
// dictionary and empties the cache under the same lock, so no look-up sees a
// prototype of the old dictionary. A prototype handed out stays valid for as
// long as its holder keeps it, even across a reload.

#include <memory>
#include <string>

#include "kpxapi/t_dbe_global_field.h"

namespace KPXAPI {

using field_prototype_ptr = std::shared_ptr<const t_dbe_global_field>;

// The prototype of an acronym (compared byte for byte), asking the dictionary
// only the first time; null when no dictionary is loaded or it does not know
// the acronym (nothing is kept then, so a later call asks again).
field_prototype_ptr get_global_field_by_acronym(std::string acronym);

// Replaces the dictionary (FieldTypePoolManager::clean_up, then init with the
// two field-list files) and empties the prototype cache, with look-ups held
// off meanwhile. Passes on the exception of a failed load; the cache is empty
// afterwards either way.
void reload_field_dictionary(const std::string& field_list, const std::string& private_field_list);

// Empties the prototype cache (for a dictionary replaced by other means).
void clear_global_field_cache();

}  // namespace KPXAPI
