#pragma once

namespace zok {

// The zero-terminated text, or "" for null: a null pointer must never reach
// a std::string constructor.
inline const char* TextOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace zok
