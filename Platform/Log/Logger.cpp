#include "Platform/Log/Logger.h"

#include "Platform/Log/LogCapture.h"

#include <systemd/sd-journal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace korvel {

namespace detail {
// Live captures; records reach every one of them.
std::mutex& captureMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<LogCapture*>& captures() {
    static std::vector<LogCapture*> list;
    return list;
}
} // namespace detail

namespace {

bool hasJournal() {
    static const bool present = [] {
        struct stat info {};
        return ::stat("/run/systemd/journal/socket", &info) == 0 && S_ISSOCK(info.st_mode);
    }();
    return present;
}

int syslogPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

iovec field(const std::string& text) {
    return iovec{const_cast<char*>(text.data()), text.size()};
}

void writeJournal(LogLevel level, const std::string& category, std::string_view message,
                  const std::vector<std::string>& extra) {
    // Built as iovecs so a message with any bytes (even '%') is sent as it is.
    std::vector<std::string> fields;
    fields.reserve(5 + extra.size());
    fields.push_back("MESSAGE=" + std::string(message));
    fields.push_back("PRIORITY=" + std::to_string(syslogPriority(level)));
    fields.push_back("SYSLOG_IDENTIFIER=korvel");
    fields.push_back("KORVEL_SUBSYSTEM=Korvel");
    fields.push_back("KORVEL_CATEGORY=" + category);
    for (const auto& f : extra)
        fields.push_back(f);
    std::vector<iovec> vectors;
    vectors.reserve(fields.size());
    for (const auto& f : fields)
        vectors.push_back(field(f));
    sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size()));
}

void writeStderr(const std::string& category, std::string_view message) {
    static std::mutex mutex;
    std::string line = "[" + category + "] " + std::string(message) + "\n";
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "info";
}

void Logger::write(LogLevel level, std::string_view message) const {
    write(level, message, {});
}

void Logger::write(LogLevel level, std::string_view message, const std::vector<std::string>& fields) const {
    {
        std::lock_guard lock(detail::captureMutex());
        if (!detail::captures().empty()) {
            LogRecord record{level, category_, std::string(message), fields};
            for (auto* capture : detail::captures())
                capture->add(record);
        }
    }
    if (hasJournal())
        writeJournal(level, category_, message, fields);
    else if (level != LogLevel::debug)
        writeStderr(category_, message);
}

} // namespace korvel
