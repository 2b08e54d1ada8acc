#pragma once

#include "framework/zok/DynamicLibLoader.h"

namespace zok {

// Loads `fileName` by name, finds `entryName` in it and calls it, as a
// function of type `Entry`, with `args` unchanged; returns its result
// unchanged. Load and look-up failures, and whatever the entry throws, reach
// the caller.
template <typename Entry, typename... Args>
auto CallEntry(const char* fileName, const char* entryName, Args... args) {
    DynamicLibLoader library(fileName);
    auto* entry = reinterpret_cast<Entry*>(library.GetFunction(entryName));
    return entry(args...);
}

}  // namespace zok
