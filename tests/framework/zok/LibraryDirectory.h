#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "framework/zok/DynamicLibLoader.h"

namespace zoktest {

// Points the library loader at `directory` for the life of the object and
// restores the earlier setting afterwards. Tests of one program run one at a
// time, so changing the environment here races with nothing.
class LibraryDirectory {
public:
    explicit LibraryDirectory(const std::string& directory) {
        if (const char* old = std::getenv(kVariable)) {
            m_old = old;
        }
        setenv(kVariable, directory.c_str(), 1);
    }
    ~LibraryDirectory() {
        if (m_old) {
            setenv(kVariable, m_old->c_str(), 1);
        } else {
            unsetenv(kVariable);
        }
    }

private:
    static constexpr const char* kVariable = zok::DynamicLibLoader::kDirectoryVariable;
    std::optional<std::string> m_old;
};

// Catches the zok::Error that `action` throws and returns its text; fails the
// test and returns "" when nothing is thrown.
template <typename Action>
std::string ErrorText(Action action) {
    try {
        action();
    } catch (zok::Error& error) {
        return error.Text();
    }
    ADD_FAILURE() << "no zok::Error thrown";
    return "";
}

}  // namespace zoktest
