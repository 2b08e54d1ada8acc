#pragma once

namespace URLLIB {

// Receives the library's log lines when a user sets one with
// urllib_set_logger. Levels: 1 traces, 2 the course of requests, 3 warnings,
// 4 errors. Called on whatever thread runs the transfer. No line shows a
// password.
class LoggerClass {
public:
    virtual ~LoggerClass() {}
    virtual void log(const char* text, int level) = 0;
};

}  // namespace URLLIB
