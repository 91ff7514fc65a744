#pragma once

#include "Platform/Log/Logger.h"

#include <mutex>
#include <string>
#include <vector>

namespace korvel {

struct LogRecord {
    LogLevel level;
    std::string category;
    std::string message;
    std::vector<std::string> fields; // extra "NAME=value" journal fields
};

// While alive, records are collected here (and still written out), so tests can check what was
// logged. Captures nest; each sees every record written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Records of one category whose message contains text.
    std::vector<LogRecord> matching(std::string_view category, std::string_view text) const;
    void clear();

    void add(const LogRecord& record);

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

} // namespace korvel
