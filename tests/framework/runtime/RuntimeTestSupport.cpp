/*
 * Gives tests one process-wide log manager whose files go to a fresh temporary directory, then
 * reads that log back so tests can count matching lines. The directory is created once under
 * std::call_once and removed by an atexit handler.
 */
#include "tests/framework/runtime/RuntimeTestSupport.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "framework/LogManager.h"

namespace runtime_test {

namespace {

std::string& directory() {
    // Leaked on purpose so the path is still readable by remove_directory at exit, after static
    // objects are destroyed.
    static std::string* path = new std::string;
    return *path;
}

void remove_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(directory(), ignored);
}

}  // namespace

void ensure_log_manager() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kpx_runtime_XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place. Without a directory the log has nowhere to go, so
        // the process aborts.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        directory() = pattern;
        ONX::LogManager::first_instance(pattern + "/runtime", "RUNTIME")->console_off();
        std::atexit(&remove_directory);
    });
}

std::string log_text() {
    std::ifstream file(directory() + "/runtime.log", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A line counts only when it contains every text, so an empty list counts every line.
int count_log_lines(std::initializer_list<std::string> texts) {
    std::istringstream lines(log_text());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        bool all = true;
        for (const std::string& text : texts) {
            all = all && line.find(text) != std::string::npos;
        }
        count += all ? 1 : 0;
    }
    return count;
}

}  // namespace runtime_test
