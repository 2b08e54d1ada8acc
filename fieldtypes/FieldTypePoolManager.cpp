/*
 * Builds and owns one pool per data type code, and passes field-id and acronym look-ups on to the
 * data dictionary. init creates the manager under a lifecycle lock, publishes it through the
 * atomic s_instance and only then loads the dictionary; clean_up unloads the dictionary and
 * deletes the manager under the same lock. The constructor fills m_pools from kPoolMakers, a table
 * of factory functions indexed by type code. A pool is then reached by code, by field id or by
 * acronym, the last two through the type stored in the dictionary entry.
 */
#include "fieldtypes/FieldTypePoolManager.h"

#include <mutex>

#include "fieldtypes/AsciiBufferFieldType.h"
#include "fieldtypes/BinBufferFieldType.h"
#include "fieldtypes/BoolFieldType.h"
#include "fieldtypes/DateFieldType.h"
#include "fieldtypes/DateListFieldType.h"
#include "fieldtypes/DateTimeFieldType.h"
#include "fieldtypes/DateTimeListFieldType.h"
#include "fieldtypes/DoubleListFieldType.h"
#include "fieldtypes/EnumFieldType.h"
#include "fieldtypes/FieldTypePool_T.h"
#include "fieldtypes/Float32FieldType.h"
#include "fieldtypes/Float64FieldType.h"
#include "fieldtypes/HvnRealFieldType.h"
#include "fieldtypes/Int16FieldType.h"
#include "fieldtypes/Int32FieldType.h"
#include "fieldtypes/Int32ListFieldType.h"
#include "fieldtypes/Int64FieldType.h"
#include "fieldtypes/Int8FieldType.h"
#include "fieldtypes/LongListFieldType.h"
#include "fieldtypes/MapFieldType.h"
#include "fieldtypes/OrderBookFieldType.h"
#include "fieldtypes/QAVINBufferFieldType.h"
#include "fieldtypes/SymbolListFieldType.h"
#include "fieldtypes/TimeFieldType.h"
#include "fieldtypes/TimeListFieldType.h"
#include "fieldtypes/Uint16FieldType.h"
#include "fieldtypes/Uint32FieldType.h"
#include "fieldtypes/Uint64FieldType.h"
#include "fieldtypes/Uint8FieldType.h"
#include "fieldtypes/ZnqbRealListFieldType.h"
#include "fieldtypes/znqbElementListFieldType.h"

namespace QOR_NAMESPACE {

namespace {

using PoolMaker = FieldTypePool* (*)(uint16_t);

// Each instantiation gives one function with the shared PoolMaker signature, so the table below
// can hold one maker per field type class.
template <class T>
FieldTypePool* make_pool(uint16_t n) {
    return new FieldTypePool_T<T, 0>(n);
}

// The class serving each data type, indexed by code.
constexpr PoolMaker kPoolMakers[E_HVN_BASE_TYPE_HVN_TYPE_MAX] = {
    nullptr,  // E_HVN_TYPE_NO_DATA has no pool
    make_pool<Int8FieldType>,
    make_pool<Int16FieldType>,
    make_pool<Int32FieldType>,
    make_pool<Int64FieldType>,
    make_pool<Uint8FieldType>,
    make_pool<Uint16FieldType>,
    make_pool<Uint32FieldType>,
    make_pool<EnumFieldType>,
    make_pool<Uint64FieldType>,
    make_pool<Float32FieldType>,
    make_pool<Float64FieldType>,
    make_pool<BoolFieldType>,
    make_pool<DateFieldType>,
    make_pool<TimeFieldType>,
    make_pool<DateTimeFieldType>,
    make_pool<HvnRealFieldType>,
    make_pool<AsciiBufferFieldType>,
    make_pool<QAVINBufferFieldType>,
    make_pool<BinBufferFieldType>,
    make_pool<SymbolListFieldType>,
    make_pool<TimeListFieldType>,
    make_pool<DateTimeListFieldType>,
    make_pool<ZnqbRealListFieldType>,
    make_pool<DoubleListFieldType>,
    make_pool<Int32ListFieldType>,
    make_pool<LongListFieldType>,
    make_pool<MapFieldType>,
    make_pool<OrderBookFieldType>,
    make_pool<DateListFieldType>,
    make_pool<znqbElementListFieldType>,
};

// Serialises init and clean_up against each other.
std::mutex g_lifecycle_lock;

}  // namespace

// Starts null; init sets it and clean_up swaps it back to null, so instance() answers null outside
// that span.
std::atomic<FieldTypePoolManager*> FieldTypePoolManager::s_instance{nullptr};

void FieldTypePoolManager::init(const std::string& field_list,
                                const std::string& private_field_list) {
    std::lock_guard<std::mutex> guard(g_lifecycle_lock);
    // A second init while a manager exists is ignored even when the paths differ, so a reload must
    // call clean_up first.
    if (s_instance.load() != nullptr || field_list.empty() || private_field_list.empty()) {
        return;
    }
    // If pool creation throws, the exception leaves here before the store, so s_instance stays
    // null and a later init can try again.
    FieldTypePoolManager* manager =
        new FieldTypePoolManager(HVN_DATADICTIONARY::DataDictionary::instance());
    s_instance.store(manager);
    // The lifecycle lock is still held during the load, so a concurrent clean_up cannot delete the
    // manager while its dictionary is being filled.
    manager->m_dictionary->load_dictionary(field_list, private_field_list);
}

void FieldTypePoolManager::clean_up() {
    std::lock_guard<std::mutex> guard(g_lifecycle_lock);
    HVN_DATADICTIONARY::DataDictionary::clean_up();
    // exchange takes the pointer and nulls it in one step, so instance() calls made after this
    // return null before the delete runs; deleting null does nothing.
    delete s_instance.exchange(nullptr);
}

// The acquire load pairs with the store in init, so a caller that sees the pointer also sees the
// built pools; no lock is taken.
FieldTypePoolManager* FieldTypePoolManager::instance() {
    return s_instance.load(std::memory_order_acquire);
}

FieldTypePoolManager::FieldTypePoolManager(HVN_DATADICTIONARY::DataDictionary* dictionary)
    : m_dictionary(dictionary), m_pools{}, m_items_per_pool(5) {
    try {
        create_pools(m_items_per_pool);
    } catch (...) {
        // A throw from a maker leaves the later slots null, and delete on null does nothing, so
        // only the pools already made are freed before the exception goes back to init.
        for (FieldTypePool*& pool : m_pools) {
            delete pool;
        }
        throw;
    }
}

FieldTypePoolManager::~FieldTypePoolManager() {
    // Slot 0 is skipped because it has no maker, so it stays null from construction.
    for (int code = 1; code < E_HVN_BASE_TYPE_HVN_TYPE_MAX; ++code) {
        delete m_pools[code];
        m_pools[code] = nullptr;
    }
}

void FieldTypePoolManager::create_pools(uint16_t n) {
    for (int code = 1; code < E_HVN_BASE_TYPE_HVN_TYPE_MAX; ++code) {
        // Codes with a null maker or an existing pool are skipped, so a second call never replaces
        // or resizes a pool. With n of 5, code 3 gets a FieldTypePool_T<Int32FieldType> holding 5
        // objects.
        if (kPoolMakers[code] != nullptr && m_pools[code] == nullptr) {
            m_pools[code] = kPoolMakers[code](n);
        }
    }
}

FieldTypePool* FieldTypePoolManager::get_pool(int32_t code) const {
    // Code 0 and any code at or past the table's end give null rather than indexing outside
    // m_pools.
    if (code < 1 || code >= E_HVN_BASE_TYPE_HVN_TYPE_MAX) {
        return nullptr;
    }
    return m_pools[code];
}

FieldTypePool* FieldTypePoolManager::get_pool_from_fid(int16_t fid) const {
    const HVN_DATADICTIONARY::FidDict* entry = get_fid_info(fid);
    return entry == nullptr ? nullptr : get_pool(entry->type);
}

FieldTypePool* FieldTypePoolManager::get_pool_from_acronym(const std::string& acronym) const {
    const HVN_DATADICTIONARY::FidDict* entry = get_fid_info_from_acronym(acronym);
    return entry == nullptr ? nullptr : get_pool(entry->type);
}

const HVN_DATADICTIONARY::FidDict* FieldTypePoolManager::get_fid_info(int16_t fid) const {
    return m_dictionary->get_fid_info(fid);
}

const HVN_DATADICTIONARY::FidDict* FieldTypePoolManager::get_fid_info_from_acronym(
    const std::string& acronym) const {
    return m_dictionary->get_fid_info_from_acronym(acronym);
}

const HVN_DATADICTIONARY::FidDict* FieldTypePoolManager::find_acronym(
    std::string_view acronym) const {
    return m_dictionary->find_acronym(acronym);
}

uint16_t FieldTypePoolManager::get_fid_from_acronym(const std::string& acronym,
                                                    int16_t& fid) const {
    const HVN_DATADICTIONARY::FidDict* entry = get_fid_info_from_acronym(acronym);
    if (entry == nullptr) {
        // 0xFFFF marks failure, so callers must test the return value before reading fid.
        return 0xFFFF;
    }
    fid = entry->fid;
    return 0;
}

uint16_t FieldTypePoolManager::get_field_name(int16_t fid, std::string& name) const {
    const HVN_DATADICTIONARY::FidDict* entry = get_fid_info(fid);
    if (entry == nullptr) {
        return 0xFFFF;
    }
    name = entry->name;
    return 0;
}

}  // namespace QOR_NAMESPACE
