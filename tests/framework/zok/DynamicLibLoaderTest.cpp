/*
 * Tests how the zok wrapper classes load their shared libraries through DynamicLibLoader from the
 * directory set by LibraryDirectory. The cases cover a missing file, a relative directory, a file
 * that is no library, a missing entry and a UTF-16 file name. Each failure is checked by its
 * message, which ends in an errno-style code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <dlfcn.h>

#include "framework/zok/DynamicLibLoader.h"
#include "framework/zok/HiwClientService.h"
#include "framework/zok/HiwDirect.h"
#include "framework/zok/LogClientService.h"
#include "framework/zok/ZokClient.h"
#include "tests/framework/zok/LibraryDirectory.h"
#include "tests/platform/TempDir.h"

namespace {

using zok::DynamicLibLoader;
using zoktest::ErrorText;
using zoktest::LibraryDirectory;

// One harmless call through each library's wrappers.
struct LibraryCall {
    const char* file_name;
    std::function<void()> call;
};

// Each wrapper call loads its library on demand; null arguments keep the call itself harmless.
const LibraryCall kLibraryCalls[] = {
    {"libLogClientService.so",
     [] { zok::LogClientService::CloseLogServiceRequestChannel(nullptr, nullptr); }},
    {"libZokClient.so", [] { zok::ZokClient::DisconnectServiceChannel(nullptr); }},
    {"libHiwClientService.so",
     [] { zok::HiwClientService::CloseHiwRequestChannel(nullptr, nullptr); }},
    {"libHiwDirect.so", [] { zok::HiwDirect::DirectDestroyDataPositionFactory(nullptr); }},
};

TEST(DynamicLibLoaderTest, MissingLibraryIsFoundOnceInstalled) {
    testsupport::TempDir directory;
    LibraryDirectory use(directory.path());
    for (const LibraryCall& library : kLibraryCalls) {
        SCOPED_TRACE(library.file_name);
        const std::string path = directory.path() + "/" + library.file_name;
        const std::string expected = "ERROR: Failed to load the library: " + path + " error code 2";
        EXPECT_EQ(expected, ErrorText(library.call));
        EXPECT_EQ(expected, ErrorText(library.call));  // nothing is remembered

        std::filesystem::copy_file(std::string(KPX_ZOK_STANDIN_DIR) + "/" + library.file_name,
                                   path);
        EXPECT_NO_THROW(library.call());
    }
}

TEST(DynamicLibLoaderTest, LoadsOnlyFromAnAbsoluteDirectory) {
    // An empty or relative directory gives code 22 (EINVAL). An empty directory leaves just the
    // bare file name in the message.
    const char* relative_dirs[] = {"", "relative/dir", "."};
    for (const char* dir : relative_dirs) {
        LibraryDirectory use(dir);
        const std::string name =
            std::string(*dir ? dir : "") + (*dir ? "/" : "") + "libZokClient.so";
        EXPECT_EQ("ERROR: Failed to load the library: " + name + " error code 22",
                  ErrorText([] { zok::ZokClient::DisconnectServiceChannel(nullptr); }));
    }
    // With no directory variable set, a bare file name is refused with code 22 as well.
    LibraryDirectory restore("");
    unsetenv(DynamicLibLoader::kDirectoryVariable);
    EXPECT_EQ("ERROR: Failed to load the library: libZokClient.so error code 22",
              ErrorText([] { DynamicLibLoader loader("libZokClient.so"); }));
}

// Only the message prefix is fixed, because the code for a file that is no library is not fixed
// here.
TEST(DynamicLibLoaderTest, FileThatIsNoLibrary) {
    testsupport::TempDir directory;
    std::ofstream(directory.path() + "/libHiwDirect.so") << "not a shared object\n";
    LibraryDirectory use(directory.path());
    const std::string text =
        ErrorText([] { zok::HiwDirect::DirectDestroyDataPositionFactory(nullptr); });
    EXPECT_EQ(0u, text.find("ERROR: Failed to load the library: " + directory.path() +
                            "/libHiwDirect.so error code "))
        << text;
}

// After a missing entry the loader reports itself unloaded and refuses an entry it found before.
// dlopen with RTLD_NOLOAD shows the library is still in the process.
TEST(DynamicLibLoaderTest, MissingEntryForgetsButKeepsTheLibrary) {
    LibraryDirectory use(KPX_ZOK_STANDIN_DIR);
    // The stand-in exports only the entries the system calls.
    EXPECT_EQ("ERROR: Failed to find the function: LogSetQueueSleep error code 2",
              ErrorText([] { zok::LogClientService::LogSetQueueSleep(1); }));

    const std::string path = std::string(KPX_ZOK_STANDIN_DIR) + "/libHiwDirect.so";
    DynamicLibLoader loader(path.c_str());
    EXPECT_TRUE(loader.IsLoaded());
    EXPECT_NE(nullptr, loader.GetFunction("DirectCreateDataPositionFactory"));
    EXPECT_EQ("ERROR: Failed to find the function: NoSuchEntry error code 2",
              ErrorText([&] { loader.GetFunction("NoSuchEntry"); }));
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_NE(nullptr, dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD));
    EXPECT_THROW(loader.GetFunction("DirectCreateDataPositionFactory"),
                 DynamicLibLoader::FailedToFindFunction);

    // LoadFunction on a default loader resolves the bare name against the directory and returns
    // the same address dlsym gives.
    DynamicLibLoader again;
    EXPECT_FALSE(again.IsLoaded());
    void* entry = again.LoadFunction("libHiwDirect.so", "DirectDestroyDataPositionFactory");
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(dlsym(handle, "DirectDestroyDataPositionFactory"), entry);
    EXPECT_TRUE(again.IsLoaded());
}

// The UTF-16 name appears in the message converted to UTF-8: é becomes the bytes C3 A9. A bare
// UTF-16 name loads from the directory.
TEST(DynamicLibLoaderTest, Utf16FileName) {
    LibraryDirectory use(KPX_ZOK_STANDIN_DIR);
    EXPECT_EQ("ERROR: Failed to load the library: /nonexistent/\xc3\xa9.so error code 2",
              ErrorText([] { DynamicLibLoader loader(u"/nonexistent/\u00e9.so"); }));
    EXPECT_TRUE(DynamicLibLoader(u"libZokClient.so").IsLoaded());
}

}  // namespace
