/*
 * Gives a test a fresh directory from mkdtemp and deletes it recursively through the shell when
 * the object goes out of scope. A failure at either end is reported through gtest expectations.
 */
#pragma once

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/kpx_test_XXXXXX";
        if (mkdtemp(tmpl) != nullptr) {
            path_ = tmpl;
        }
        EXPECT_FALSE(path_.empty());
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::string cmd = "rm -rf '" + path_ + "'";
            EXPECT_EQ(system(cmd.c_str()), 0);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace testsupport
