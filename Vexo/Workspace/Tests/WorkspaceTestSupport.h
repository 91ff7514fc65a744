#pragma once

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Platform/Testing/TestSupport.h"
#include "Vexo/Workspace/Workspace.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace korvel::testing {

using namespace std::chrono_literals;
using TempFolder = korvel::test::TempFolder;

// A terminal view without a display: it asks its session for a frame on every screen change, as
// the real view does on its display tick, and reports the frame and the session's end.
class HeadlessTerminalView : public TerminalViewing, public std::enable_shared_from_this<HeadlessTerminalView> {
public:
    TerminalViewCallbacks callbacks;
    std::function<void()> onFirstFrame;
    std::shared_ptr<Session> attached;
    Theme theme;
    bool records = false;
    FrameStatistics stats;
    bool animates = false;
    std::optional<NativePrompt> prompt;
    int drawRequests = 0;
    std::optional<SearchResult> lastSearch;
    int frames = 0;

    void setCallbacks(TerminalViewCallbacks value) override { callbacks = std::move(value); }
    void setOnFirstFrame(std::function<void()> value) override { onFirstFrame = std::move(value); }
    void attachSession(std::shared_ptr<Session> session) override
    {
        attached = session;
        spawnTask(mainExecutor(), drawLoop(weak_from_this(), session), "Headless view");
    }
    std::shared_ptr<Session> session() const override { return attached; }
    void applyTheme(const Theme& value) override { theme = value; }
    bool recordsStatistics() const override { return records; }
    void setRecordsStatistics(bool value) override { records = value; }
    const FrameStatistics& statistics() const override { return stats; }
    void setStatistics(FrameStatistics value) override { stats = std::move(value); }
    void setAnimates(bool value) override { animates = value; }
    std::optional<NativePrompt> nativePrompt() const override { return prompt; }
    void setNativePrompt(std::optional<NativePrompt> value) override { prompt = std::move(value); }
    void requestDraw() override { ++drawRequests; }
    std::optional<SearchResult> searchResult() const override { return lastSearch; }

private:
    static asio::awaitable<void> drawLoop(std::weak_ptr<HeadlessTerminalView> weakView, std::shared_ptr<Session> session)
    {
        auto changes = session->screenChanges();
        while (co_await changes->next()) {
            auto frame = co_await session->frame(false);
            auto view = weakView.lock();
            if (!view) co_return;
            if (frame) view->lastSearch = frame->search;
            ++view->frames;
            if (view->records) view->stats.append({FrameStatistics::Clock::now(), {}, 0, 0});
            if (view->callbacks.onFrame) view->callbacks.onFrame();
            if (auto first = std::exchange(view->onFirstFrame, {})) first();
        }
        auto view = weakView.lock();
        if (view && view->attached == session && view->callbacks.onSessionEnd) view->callbacks.onSessionEnd();
    }
};

class HeadlessViewMaker : public TerminalViewMaking {
public:
    std::vector<std::weak_ptr<HeadlessTerminalView>> made;
    std::shared_ptr<TerminalViewing> makeTerminalView(const Theme& theme) override
    {
        auto view = std::make_shared<HeadlessTerminalView>();
        view->theme = theme;
        made.push_back(view);
        return view;
    }
};

// The main executor of a test: an io_context the test drives.
// A main loop's context, held by a global to the process's end (so that it is no leak either).
inline asio::io_context& keptForever()
{
    static auto* kept = new std::vector<std::unique_ptr<asio::io_context>>;
    return *kept->emplace_back(std::make_unique<asio::io_context>());
}

struct MainLoop {
    // Never destroyed: work that the shared pool finishes after a test ended may still post back to
    // the main executor, and must find it alive (as the application's own main loop is).
    asio::io_context& context = keptForever();
    MainLoop() { setMainExecutor(context.get_executor()); }
    // Lets the tasks of a window that went away finish before their executor does.
    ~MainLoop()
    {
        auto deadline = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < deadline) {
            context.restart();
            if (context.run_for(5ms) == 0) std::this_thread::sleep_for(1ms);
        }
    }

    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            context.restart();
            if (context.run_for(5ms) == 0) std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void runFor(std::chrono::milliseconds duration)
    {
        auto deadline = std::chrono::steady_clock::now() + duration;
        runUntil([&] { return std::chrono::steady_clock::now() > deadline; }, duration + 1s);
    }

    // Runs an operation on the main loop to its end.
    template<class T>
    T await(asio::awaitable<T> operation)
    {
        std::optional<T> result;
        std::exception_ptr failure;
        bool done = false;
        asio::co_spawn(context, std::move(operation), [&](std::exception_ptr error, T value) {
            failure = error;
            if (!error) result = std::move(value);
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }));
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
    void await(asio::awaitable<void> operation)
    {
        std::exception_ptr failure;
        bool done = false;
        asio::co_spawn(context, std::move(operation), [&](std::exception_ptr error) {
            failure = error;
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }));
        if (failure) std::rethrow_exception(failure);
    }
};

} // namespace korvel::testing
