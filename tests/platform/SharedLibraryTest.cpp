/*
 * Tests SharedLibrary: open accepts only absolute paths and reports refused, missing and
 * non-library files with errno-style codes, while find returns an exported entry, null with ENOENT
 * for a missing name, and the same after forget.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/SharedLibrary.h"

namespace {

using platform::SharedLibrary;

TEST(SharedLibraryTest, LoadsOnlyByAbsolutePath) {
    struct Case {
        const char* path;
        int error;
    };
    const Case cases[] = {
        {nullptr, EINVAL},
        {"", EINVAL},
        {"libZokClient.so", EINVAL},  // would search
        {"./libZokClient.so", EINVAL},
        {"/nonexistent/libZokClient.so", ENOENT},
        {"/etc/hostname", ENOEXEC},  // not a library
    };
    for (const Case& c : cases) {
        SharedLibrary library;
        int error = 0;
        // Every failure leaves the library closed and sets error to the code in the case.
        EXPECT_FALSE(library.open(c.path, &error)) << (c.path ? c.path : "null");
        EXPECT_EQ(c.error, error) << (c.path ? c.path : "null");
        EXPECT_FALSE(library.is_open());
    }
}

TEST(SharedLibraryTest, FindsExportedEntriesOnly) {
    const std::string path = std::string(KPX_ZOK_STANDIN_DIR) + "/libZokClient.so";
    SharedLibrary library;
    int error = 0;
    ASSERT_TRUE(library.open(path.c_str(), &error)) << error;
    EXPECT_TRUE(library.is_open());
    EXPECT_NE(nullptr, library.find("ConnectServiceChannelOnPort", &error));
    error = 0;
    // A name the library does not export gives null with ENOENT.
    EXPECT_EQ(nullptr, library.find("NoSuchEntry", &error));
    EXPECT_EQ(ENOENT, error);

    // After forget, is_open is false and find reports ENOENT, as for a missing entry.
    library.forget();
    EXPECT_FALSE(library.is_open());
    error = 0;
    EXPECT_EQ(nullptr, library.find("ConnectServiceChannelOnPort", &error));
    EXPECT_EQ(ENOENT, error);
}

}  // namespace
