#pragma once

#include "framework/zok/Error.h"
#include "platform/SharedLibrary.h"

namespace zok {

// Loads one of the management framework's client libraries and finds its
// entries by name.
//
// A file name that is not an absolute path is looked for only in the
// directory named by the environment variable KPX_ZOK_LIB_DIR, which must be
// an absolute path; never in the working directory or on the loader's search
// path. Nothing is remembered between loaders: each one loads by name again,
// and no library is ever unloaded.
class DynamicLibLoader {
public:
    static constexpr const char* kDirectoryVariable = "KPX_ZOK_LIB_DIR";

    // "ERROR: Failed to load the library: <path> error code <errno>".
    class FailedToLoad : public Error {
    public:
        FailedToLoad(const char* fileName, int systemError);
    };

    // "ERROR: Failed to find the function: <entry> error code <errno>".
    class FailedToFindFunction : public Error {
    public:
        FailedToFindFunction(const char* entryName, int systemError);
    };

    DynamicLibLoader() = default;

    // Loads the library; throws FailedToLoad naming the path tried.
    explicit DynamicLibLoader(const char* fileName);

    // Loads the library named in UTF-16. A name that is not valid UTF-16
    // throws zok::Error.
    explicit DynamicLibLoader(const char16_t* fileName);

    bool IsLoaded() const { return m_library.is_open(); }

    // The entry's address. A missing entry forgets the library (IsLoaded()
    // turns false, the library stays loaded) and throws FailedToFindFunction.
    void* GetFunction(const char* entryName);

    // Loads `fileName` into this loader and returns its entry `entryName`.
    void* LoadFunction(const char* fileName, const char* entryName);

private:
    void Load(const char* fileName);

    platform::SharedLibrary m_library;
};

}  // namespace zok
