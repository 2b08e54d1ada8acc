#pragma once

// What the client's fuzz targets set up once: a log manager writing into a
// directory of its own (removed at exit), and the sample dictionary.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fieldtypes/FieldTypePoolManager.h"
#include "framework/LogManager.h"

namespace fuzzsetup {

inline std::string& log_dir() {
    static std::string dir;
    return dir;
}

inline void remove_log_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(log_dir(), ignored);
}

// name: the temporary directory's prefix.
inline void start(const char* name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
    if (mkdtemp(&pattern[0]) == nullptr) {
        std::abort();
    }
    log_dir() = pattern;
    std::atexit(remove_log_dir);
    ONX::LogManager::first_instance(log_dir() + "/NO_IDENT", "NO_IDENT")->console_off();
    QOR_NAMESPACE::FieldTypePoolManager::init(std::string(KPX_ETC_DIR) + "/znqb_field_list",
                                              std::string(KPX_ETC_DIR) + "/private_field_list");
}

}  // namespace fuzzsetup
