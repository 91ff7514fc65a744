#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>
#include <string_view>
#include <utility>

namespace korvel {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);

// One logger per type, named after it: `Logger log{"HistoryReader"};`. Records go to the systemd
// journal (SYSLOG_IDENTIFIER=korvel, KORVEL_SUBSYSTEM=Korvel, KORVEL_CATEGORY=<category>), or as
// "[Category] message" lines to stderr when there is no journal. Thread-safe.
class Logger {
public:
    explicit Logger(std::string category) : category_(std::move(category)) {}

    const std::string& category() const { return category_; }

    template<class... Args> void debug(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::debug, fmt::format(format, std::forward<Args>(args)...));
    }
    template<class... Args> void info(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::info, fmt::format(format, std::forward<Args>(args)...));
    }
    template<class... Args> void notice(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::notice, fmt::format(format, std::forward<Args>(args)...));
    }
    template<class... Args> void error(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::error, fmt::format(format, std::forward<Args>(args)...));
    }
    template<class... Args> void fault(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::fault, fmt::format(format, std::forward<Args>(args)...));
    }

    void write(LogLevel level, std::string_view message) const;
    // A record with extra journal fields ("NAME=value"), used by signposts.
    void write(LogLevel level, std::string_view message, const std::vector<std::string>& fields) const;

private:
    std::string category_;
};

} // namespace korvel
