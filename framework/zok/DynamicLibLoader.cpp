/*
 * Turns a library name into a path, opens that path through platform::SharedLibrary and looks up
 * entries in it. Failures throw the loader's own errors, which carry the system error code. Both
 * constructors and LoadFunction go through Load.
 */
#include "framework/zok/DynamicLibLoader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/zok/StringConverter.h"

namespace zok {

DynamicLibLoader::FailedToLoad::FailedToLoad(const char* fileName, int systemError)
    : Error("Failed to load the library: ") {
    *this << fileName << " error code " << std::int32_t{systemError};
}

DynamicLibLoader::FailedToFindFunction::FailedToFindFunction(const char* entryName, int systemError)
    : Error("Failed to find the function: ") {
    *this << entryName << " error code " << std::int32_t{systemError};
}

DynamicLibLoader::DynamicLibLoader(const char* fileName) {
    Load(fileName);
}

DynamicLibLoader::DynamicLibLoader(const char16_t* fileName) {
    // The UTF-16 name is narrowed first, so a name that cannot be converted throws before any load
    // is tried.
    Load(StringConverter(fileName).NarrowStr());
}

void DynamicLibLoader::Load(const char* fileName) {
    // A null name is treated as empty and then resolved like any other relative name.
    if (fileName == nullptr) {
        fileName = "";
    }
    std::string path;
    // For example, "/opt/x/lib.so" is used as it is. "libA.so" with KPX_ZOK_LIB_DIR=/opt/zok
    // becomes "/opt/zok/libA.so". With the variable unset or empty, the bare name goes on
    // unchanged.
    if (fileName[0] == '/') {
        path = fileName;
    } else {
        // Read on every load, so that what the operator set is what is used.
        const char* directory = std::getenv(kDirectoryVariable);
        if (directory != nullptr && directory[0] != '\0') {
            path = directory;
            path += '/';
        }
        path += fileName;
    }
    int error = 0;
    if (!m_library.open(path.c_str(), &error)) {
        // The error names the full path that was tried, not the name the caller gave.
        throw FailedToLoad(path.c_str(), error);
    }
}

void* DynamicLibLoader::GetFunction(const char* entryName) {
    int error = 0;
    void* entry = m_library.find(entryName, &error);
    if (entry == nullptr) {
        m_library.forget();
        throw FailedToFindFunction(entryName, error);
    }
    return entry;
}

void* DynamicLibLoader::LoadFunction(const char* fileName, const char* entryName) {
    // Load throws before any look-up, so a failed load never reaches GetFunction.
    Load(fileName);
    return GetFunction(entryName);
}

}  // namespace zok
