#include "Platform/Log/LogCapture.h"

#include <algorithm>

namespace korvel {

namespace detail {
std::mutex& captureMutex();
std::vector<LogCapture*>& captures();
} // namespace detail

LogCapture::LogCapture() {
    std::lock_guard lock(detail::captureMutex());
    detail::captures().push_back(this);
}

LogCapture::~LogCapture() {
    std::lock_guard lock(detail::captureMutex());
    auto& list = detail::captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<LogRecord> LogCapture::matching(std::string_view category, std::string_view text) const {
    std::vector<LogRecord> result;
    std::lock_guard lock(mutex_);
    for (const auto& record : records_)
        if (record.category == category && record.message.find(text) != std::string::npos)
            result.push_back(record);
    return result;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void LogCapture::add(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

} // namespace korvel
