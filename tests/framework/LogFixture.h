#pragma once

// A log manager over fresh files in a temporary directory, and helpers to read
// the records back. Each test program runs one test per process, so every
// test gets a manager of its own.

#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/AlarmSink.h"
#include "framework/LogManager.h"
#include "tests/platform/TempDir.h"

namespace logtest {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits at CR LF; the text after the last CR LF (normally empty) is dropped.
inline std::vector<std::string> records(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    size_t end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

inline std::string pad(std::string s, size_t width) {
    if (s.size() < width) {
        s.append(width - s.size(), ' ');
    }
    return s;
}

inline std::string address(const void* p) {
    char buf[32];
    snprintf(buf, sizeof buf, "%016llX",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// A log record after its 20-byte stamp, as this process and thread write it.
inline std::string record_body(const std::string& identifier, const std::string& class_name,
                               const void* object, const std::string& level,
                               const std::string& text) {
    std::string pid = std::to_string(getpid());
    std::string tid = std::to_string(syscall(SYS_gettid));
    std::string obj = object != nullptr ? address(object) + "   " : std::string(17, ' ');
    return identifier + " " + pad(class_name, 26) + ": " + pad(pid, 5) + "." + tid + " " + obj +
           level + "      : " + text;
}

// "<level>: <text>" of a log record, e.g. "ERR_10508: Could not find: C I".
inline std::string summary(const std::string& record) {
    static const std::regex layout(
        R"(^.{20}\S+ \S+ *: \d+ *\.\d+ (?:[0-9A-F]{16}   | {17})(\S+) *      : (.*)$)");
    std::smatch m;
    if (!std::regex_match(record, m, layout)) {
        return "unparsed: " + record;
    }
    return m[1].str() + ": " + m[2].str();
}

// Remembers every line handed to it.
class RecordingSink : public ONX::AlarmSink {
public:
    struct Alarm {
        std::string level_word;
        int number;
        std::string application;
        std::string text;
    };
    explicit RecordingSink(std::vector<Alarm>* alarms) : alarms_(alarms) {}
    bool forwarding() const override { return true; }
    bool raise(const char* level_word, int number, const char* application,
               const std::string& text) override {
        alarms_->push_back({level_word, number, application, text});
        return true;
    }

private:
    std::vector<Alarm>* alarms_;
};

// The fixed clock of a test: g_now microseconds since 1970 UTC.
inline int64_t g_now = 0;
inline int64_t fixed_clock() {
    return g_now;
}

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tmp_.path();
        stem_ = dir_ + "/NO_IDENT";
        manager_ = ONX::LogManager::first_instance(stem_, "NO_IDENT");
        manager_->console_off();
    }

    void TearDown() override { delete manager_; }

    std::string log_text() const { return read_file(stem_ + ".log"); }
    std::string evt_text() const { return read_file(stem_ + ".evt"); }
    std::vector<std::string> log_records() const { return records(log_text()); }
    std::vector<std::string> evt_records() const { return records(evt_text()); }
    // Summaries of the log records written since the last call.
    std::vector<std::string> new_lines() {
        std::vector<std::string> all = log_records();
        std::vector<std::string> out;
        for (size_t i = seen_; i < all.size(); ++i) {
            out.push_back(summary(all[i]));
        }
        seen_ = all.size();
        return out;
    }

    testsupport::TempDir tmp_;
    std::string dir_;
    std::string stem_;
    ONX::LogManager* manager_ = nullptr;
    size_t seen_ = 0;
};

}  // namespace logtest
