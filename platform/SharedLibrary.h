#pragma once

namespace platform {

// A shared library loaded into the process, and the entries found in it.
//
// Libraries are loaded only by absolute path: a relative name would be looked
// up through the default search path or the working directory, which an
// operator does not control. A loaded library is never unloaded; destroying a
// SharedLibrary only forgets the handle. Thread-safe: the dynamic loader
// serialises loading, and distinct objects share nothing.
class SharedLibrary {
public:
    SharedLibrary() = default;

    // Loads the library at `path`, which must be an absolute path. Loading the
    // same library again returns the handle it already has. Returns false and
    // stores an errno value in *error on failure: EINVAL for a null or
    // relative path, why the file cannot be opened (ENOENT, EACCES...), or
    // ENOEXEC for a file that opens but does not load (no library, or one
    // whose own dependencies cannot be bound).
    bool open(const char* path, int* error);

    // The address of the entry `name`, or null with *error = ENOENT when the
    // library does not export it (or nothing is loaded).
    void* find(const char* name, int* error) const;

    bool is_open() const { return m_handle != nullptr; }

    // Forgets the handle without unloading the library.
    void forget() { m_handle = nullptr; }

private:
    void* m_handle = nullptr;
};

}  // namespace platform
