// The process-wide owner of the field type pools (one per data type 1..30,
// five objects each), which also answers dictionary look-ups.
//
//   FieldTypePoolManager::init(field_list, private_field_list);
//   FieldTypePool* pool = FieldTypePoolManager::instance()->get_pool(type);
//   ...
//   FieldTypePoolManager::clean_up();  // unloads the dictionary too
//
// init publishes the manager, then loads the dictionary; a load failure
// (HVN_DATADICTIONARY::DictionaryException) passes to the caller with the
// manager in place, and a later init does nothing until clean_up. A reload
// is clean_up then init; it must not run while an object is lent. Look-ups
// take no lock; pools lock their own free lists.

#ifndef FIELDTYPES_FIELDTYPEPOOLMANAGER_H
#define FIELDTYPES_FIELDTYPEPOOLMANAGER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "fieldtypes/FieldTypePool.h"
#include "fieldtypes/QorNamespace.h"
#include "framework/LogHandle.h"
#include "hvn/DataDictionary.h"

namespace QOR_NAMESPACE {

class FieldTypePoolManager {
public:
    // Does nothing when a manager exists or either path is empty.
    static void init(const std::string& field_list, const std::string& private_field_list);
    // Unloads the dictionary (always), then deletes the manager if any.
    static void clean_up();
    // The manager, or null before init, after clean_up, or when init
    // declined.
    static FieldTypePoolManager* instance();

    // One FieldTypePool_T of n objects per class of the data-type table.
    void create_pools(uint16_t n);

    // The pool of a data type; null unless 1 <= code <= 30.
    FieldTypePool* get_pool(int32_t code) const;
    // The pool of a field's data type; null for an unknown field or one
    // whose type has no pool.
    FieldTypePool* get_pool_from_fid(int16_t fid) const;
    FieldTypePool* get_pool_from_acronym(const std::string& acronym) const;

    // Dictionary entries; null when unknown.
    const HVN_DATADICTIONARY::FidDict* get_fid_info(int16_t fid) const;
    const HVN_DATADICTIONARY::FidDict* get_fid_info_from_acronym(const std::string& acronym) const;
    // The same without building a string.
    const HVN_DATADICTIONARY::FidDict* find_acronym(std::string_view acronym) const;
    // 0 with the field id stored; 0xFFFF when unknown (fid untouched).
    uint16_t get_fid_from_acronym(const std::string& acronym, int16_t& fid) const;
    // 0 with the acronym stored; 0xFFFF when unknown (name untouched).
    uint16_t get_field_name(int16_t fid, std::string& name) const;

    FieldTypePoolManager(const FieldTypePoolManager&) = delete;
    FieldTypePoolManager& operator=(const FieldTypePoolManager&) = delete;

private:
    explicit FieldTypePoolManager(HVN_DATADICTIONARY::DataDictionary* dictionary);
    ~FieldTypePoolManager();

    static std::atomic<FieldTypePoolManager*> s_instance;

    HVN_DATADICTIONARY::DataDictionary* m_dictionary;
    FieldTypePool* m_pools[E_HVN_BASE_TYPE_HVN_TYPE_MAX];
    uint16_t m_items_per_pool;
    ONX::LogHandle m_log;  // unnamed; nothing is logged through it
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_FIELDTYPEPOOLMANAGER_H
