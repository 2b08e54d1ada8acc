/*
 * Keeps one process-wide field dictionary, which instance() creates lazily and clean_up() deletes,
 * both under a mutex. load_dictionary builds every index in locals: entries by id, entries by
 * acronym, and a dense vector indexed by id minus the lowest id. It moves them into the members
 * only at the end, so an exception from reading either file leaves the previous contents. The
 * acronym and slot indexes hold pointers into the id map's nodes, which stay in place when the map
 * is moved.
 */
#include "hvn/DataDictionary.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "hvn/FieldListFile.h"

namespace HVN_DATADICTIONARY {

namespace {

// Guards only the instance pointer, not the dictionary's contents.
std::mutex g_instance_lock;
DataDictionary* g_instance = nullptr;

}  // namespace

DataDictionary* DataDictionary::instance() {
    std::lock_guard<std::mutex> guard(g_instance_lock);
    if (g_instance == nullptr) {
        // Created on the first call, and again on the first call after clean_up.
        g_instance = new DataDictionary();
    }
    return g_instance;
}

void DataDictionary::clean_up() {
    std::lock_guard<std::mutex> guard(g_instance_lock);
    delete g_instance;
    g_instance = nullptr;
}

void DataDictionary::load_dictionary(const std::string& field_list,
                                     const std::string& private_field_list) {
    std::vector<FidDict> main_entries = FieldListFile::read(field_list);
    // Both files are read, and may throw, before any member changes.
    std::vector<FidDict> private_entries = FieldListFile::read(private_field_list);

    std::unordered_map<int16_t, FidDict> by_id;
    by_id.reserve(main_entries.size() + private_entries.size());
    for (FidDict& entry : main_entries) {
        int16_t fid = entry.fid;
        // fid is copied before the entry is moved from; parse already rejects a repeated id within
        // one file.
        by_id.emplace(fid, std::move(entry));
    }
    std::vector<int16_t> private_ids;
    private_ids.reserve(private_entries.size());
    for (FidDict& entry : private_entries) {
        int16_t fid = entry.fid;
        private_ids.push_back(fid);
        // Replaces a main entry that has the same id.
        by_id.insert_or_assign(fid, std::move(entry));
    }

    // Acronyms of the main entries first, so a private entry takes over an
    // acronym that a main entry of another id also has.
    std::unordered_map<std::string_view, const FidDict*> by_acronym;
    by_acronym.reserve(by_id.size());
    for (const auto& [fid, entry] : by_id) {
        // Keys view entry.name inside the map node, so they stay valid as long as the node does.
        by_acronym.emplace(entry.name, &entry);
    }
    for (int16_t fid : private_ids) {
        const FidDict& entry = by_id.at(fid);
        // Applied after the first loop, so a private entry wins the acronym over a main entry of
        // another id.
        by_acronym.insert_or_assign(entry.name, &entry);
    }
    // highest < lowest means no id has been seen yet. With no entries they stay 0 and -1, so
    // by_slot is empty and every get_fid_info misses.
    int32_t lowest = 0;
    int32_t highest = -1;
    for (const auto& [fid, entry] : by_id) {
        if (highest < lowest) {
            lowest = highest = fid;
        } else {
            lowest = std::min<int32_t>(lowest, fid);
            highest = std::max<int32_t>(highest, fid);
        }
    }
    // Ids -5, 3 and 10 give lowest -5 and 16 slots, with id 3 in slot 8; int32 arithmetic holds
    // the full span of 65536.
    std::vector<const FidDict*> by_slot(static_cast<size_t>(highest - lowest + 1), nullptr);
    for (const auto& [fid, entry] : by_id) {
        by_slot[static_cast<size_t>(fid - lowest)] = &entry;
    }
    // Node-based maps keep their elements in place when moved.
    m_by_id = std::move(by_id);
    m_by_acronym = std::move(by_acronym);
    m_by_slot = std::move(by_slot);
    m_lowest_fid = lowest;
}

const FidDict* DataDictionary::get_fid_info_from_acronym(const std::string& acronym) const {
    return find_acronym(acronym);
}

const FidDict* DataDictionary::find_acronym(std::string_view acronym) const {
    auto it = m_by_acronym.find(acronym);
    // Returns null when the acronym is absent.
    return it == m_by_acronym.end() ? nullptr : it->second;
}

}  // namespace HVN_DATADICTIONARY
