// The process-wide field dictionary, loaded from two field-list files.
//
// Usage: DataDictionary::instance()->load_dictionary(main, private), then
// look fields up by id or acronym. clean_up() deletes the dictionary; the
// next instance() makes an empty one. Loading and look-ups take no lock:
// callers load before they look up and never reload while a look-up runs
// (the client does both on its own thread). instance() and clean_up() are
// safe from any thread.

#ifndef HVN_DATADICTIONARY_H
#define HVN_DATADICTIONARY_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hvn/FidDict.h"

namespace HVN_DATADICTIONARY {

class DataDictionary {
public:
    static DataDictionary* instance();
    // Deletes the dictionary, with every entry handed out; idempotent.
    static void clean_up();

    // Replaces the entries by those of the main file, each overridden by an
    // entry of the private file with the same field id (a private entry also
    // takes its acronym over from a main entry of another id). Both files
    // are read before anything changes: on DictionaryException (missing,
    // unreadable or malformed file, with path and line) the dictionary keeps
    // the entries it had.
    void load_dictionary(const std::string& field_list, const std::string& private_field_list);

    // The entry of a field id or acronym (acronyms match byte for byte), or
    // null when the dictionary has none. An id is looked up by index: a
    // reply looks up every field it writes.
    const FidDict* get_fid_info(int16_t fid) const {
        const auto slot = static_cast<uint32_t>(static_cast<int32_t>(fid) - m_lowest_fid);
        return slot < m_by_slot.size() ? m_by_slot[slot] : nullptr;
    }
    const FidDict* get_fid_info_from_acronym(const std::string& acronym) const;
    // The same without building a string.
    const FidDict* find_acronym(std::string_view acronym) const;

    size_t size() const { return m_by_id.size(); }

    DataDictionary(const DataDictionary&) = delete;
    DataDictionary& operator=(const DataDictionary&) = delete;

private:
    DataDictionary() = default;
    ~DataDictionary() = default;

    std::unordered_map<int16_t, FidDict> m_by_id;
    // Entry of each id from the lowest to the highest (null for a gap); views
    // m_by_id's entries.
    std::vector<const FidDict*> m_by_slot;
    int32_t m_lowest_fid = 0;
    // Keys view the names held in m_by_id's entries, which stay in place.
    std::unordered_map<std::string_view, const FidDict*> m_by_acronym;
};

}  // namespace HVN_DATADICTIONARY

#endif  // HVN_DATADICTIONARY_H
