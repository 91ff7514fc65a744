#include "Platform/Log/Signpost.h"

#include <fmt/format.h>

namespace korvel {

Signpost::Signpost(const Logger& logger, std::string name)
    : logger_(logger), name_(std::move(name)), start_(std::chrono::steady_clock::now()) {
    logger_.write(LogLevel::debug, "begin " + name_,
                  {"KORVEL_SIGNPOST=" + name_, "KORVEL_SIGNPOST_PHASE=begin"});
}

Signpost::~Signpost() {
    end();
}

double Signpost::elapsedMilliseconds() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}

void Signpost::end() {
    if (ended_)
        return;
    ended_ = true;
    const auto elapsed = fmt::format("{:.3f}", elapsedMilliseconds());
    logger_.write(LogLevel::debug, fmt::format("end {} ({} ms)", name_, elapsed),
                  {"KORVEL_SIGNPOST=" + name_, "KORVEL_SIGNPOST_PHASE=end", "KORVEL_ELAPSED_MS=" + elapsed});
}

} // namespace korvel
