#include "tests/framework/runtime/RuntimeTestSupport.h"

#include <sstream>

#include "framework/LogHandle.h"

namespace runtime_test {

void ensure_log_manager() {}

std::string log_text() {
    std::lock_guard<std::mutex> lock(ONX::stub_log_mutex());
    return ONX::stub_log_capture();
}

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
