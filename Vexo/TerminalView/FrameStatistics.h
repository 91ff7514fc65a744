#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <ranges>

namespace korvel {

// A terminal view's recent frames, for the debug overlay.
struct FrameStatistics {
    using Clock = std::chrono::steady_clock;
    struct Frame {
        Clock::time_point time;
        Clock::duration duration{};
        int changedRows = 0;
        int64_t bytesRead = 0;
        bool operator==(const Frame&) const = default;
    };
    static constexpr size_t capacity = 120;

    std::deque<Frame> frames; // oldest first
    Clock::duration budget = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));

    void append(Frame frame)
    {
        frames.push_back(frame);
        while (frames.size() > capacity) {
            frames.pop_front();
        }
    }

    // The frames drawn at most one second before now, oldest first, without copying them.
    auto lastSecond(Clock::time_point now) const
    {
        auto first = frames.begin();
        while (first != frames.end() && now - first->time > std::chrono::seconds(1)) {
            ++first;
        }
        return std::ranges::subrange(first, frames.end());
    }

    bool operator==(const FrameStatistics&) const = default;
};

} // namespace korvel
