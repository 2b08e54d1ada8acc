/*
 * Keeps one shared prototype per dictionary acronym, built from FieldTypePoolManager on first
 * request. A look-up tries a shared lock first and, on a miss, takes the exclusive lock, builds
 * the prototype and stores it. Reload and clear take the exclusive lock, so no look-up overlaps a
 * dictionary swap.
 */
#include "kpxapi/FieldPrototypes.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "fieldtypes/FieldTypePoolManager.h"

namespace KPXAPI {

namespace {

// The process-wide cache; created at first use and never destroyed, so it
// outlives every caller.
class PrototypeCache {
public:
    static PrototypeCache& instance() {
        // Initialisation of a function-local static is thread-safe, so concurrent first calls
        // share one cache.
        static PrototypeCache* cache = new PrototypeCache;
        return *cache;
    }

    field_prototype_ptr find(const std::string& acronym) {
        {
            std::shared_lock<std::shared_mutex> lock(m_mutex);
            auto it = m_prototypes.find(acronym);
            if (it != m_prototypes.end()) {
                return it->second;
            }
        }
        // Another thread may have stored the acronym between the release of the shared lock and
        // this lock, so look again before building.
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        auto it = m_prototypes.find(acronym);
        if (it != m_prototypes.end()) {
            return it->second;
        }
        // Building under the exclusive lock means the dictionary is queried only while no reload
        // can run.
        field_prototype_ptr made = build(acronym);
        // Failures are not stored, so an unknown acronym costs an exclusive lock on every call.
        if (made) {
            m_prototypes.emplace(acronym, made);
        }
        return made;
    }

    template <typename Reload>
    void reload(Reload&& load) {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        // The cache is emptied before loading, so a load that throws still leaves no prototype of
        // the old dictionary.
        m_prototypes.clear();
        load();
    }

    void clear() {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        m_prototypes.clear();
    }

private:
    static field_prototype_ptr build(const std::string& acronym) {
        QOR_NAMESPACE::FieldTypePoolManager* manager =
            QOR_NAMESPACE::FieldTypePoolManager::instance();
        if (manager == nullptr) {
            return nullptr;
        }
        const HVN_DATADICTIONARY::FidDict* entry = manager->get_fid_info_from_acronym(acronym);
        if (entry == nullptr) {
            return nullptr;
        }
        auto prototype = std::make_shared<t_dbe_global_field>();
        prototype->field_number = entry->fid;
        prototype->hvn_type = entry->type;
        prototype->size = t_dbe_global_field::hvn_type_size(entry->type);
        for (t_hvn_subfield_mod& mod : prototype->subfield_mod) {
            mod = C_HVN_SUBFIELD_UNCHANGED;
        }
        return prototype;
    }

    std::shared_mutex m_mutex;
    std::unordered_map<std::string, field_prototype_ptr> m_prototypes;
};

}  // namespace

field_prototype_ptr get_global_field_by_acronym(std::string acronym) {
    return PrototypeCache::instance().find(acronym);
}

void reload_field_dictionary(const std::string& field_list, const std::string& private_field_list) {
    PrototypeCache::instance().reload([&] {
        QOR_NAMESPACE::FieldTypePoolManager::clean_up();
        QOR_NAMESPACE::FieldTypePoolManager::init(field_list, private_field_list);
    });
}

void clear_global_field_cache() {
    PrototypeCache::instance().clear();
}

}  // namespace KPXAPI
