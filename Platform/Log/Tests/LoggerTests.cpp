#include "Platform/Log/LogCapture.h"
#include "Platform/Log/Logger.h"
#include "Platform/Log/Signpost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

using namespace korvel;

TEST(Logger, RecordsCarryLevelCategoryAndFormattedMessage) {
    LogCapture capture;
    Logger log{"HistoryReader"};
    log.error("Reading the history file failed: {}", "ShellHistoryError.unreadable");
    log.notice("{} entries, {}% kept", 12, 50);
    auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].category, "HistoryReader");
    EXPECT_EQ(records[0].message, "Reading the history file failed: ShellHistoryError.unreadable");
    EXPECT_EQ(records[1].level, LogLevel::notice);
    EXPECT_EQ(records[1].message, "12 entries, 50% kept");
}

TEST(Logger, WritesCategoryLinesToStderrWithoutAJournal) {
    struct stat info {};
    if (::stat("/run/systemd/journal/socket", &info) == 0)
        GTEST_SKIP() << "a journal is running here; records go there";
    Logger log{"Notifier"};
    testing::internal::CaptureStderr();
    log.error("Posting the notification failed: {}", "org.freedesktop.DBus.Error 5");
    log.debug("debug records stay out of stderr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Notifier] Posting the notification failed: org.freedesktop.DBus.Error 5\n");
}

TEST(Logger, ConcurrentWritersAllArrive) {
    LogCapture capture;
    Logger log{"Session"};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                log.debug("thread {} record {}", t, i);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(capture.matching("Session", "record").size(), 400u);
}

TEST(Signpost, LogsBeginAndEndWithElapsedTime) {
    LogCapture capture;
    Logger log{"Renderer"};
    {
        Signpost frame(log, "frame");
        Signpost explicitEnd(log, "upload");
        explicitEnd.end();
        explicitEnd.end(); // once only
    }
    auto records = capture.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].message, "begin frame");
    EXPECT_EQ(records[1].message, "begin upload");
    EXPECT_TRUE(records[2].message.starts_with("end upload (")) << records[2].message;
    EXPECT_TRUE(records[3].message.starts_with("end frame (")) << records[3].message;
    EXPECT_TRUE(records[3].message.ends_with(" ms)"));
    auto has = [](const LogRecord& r, const std::string& prefix) {
        for (auto& f : r.fields)
            if (f.starts_with(prefix))
                return true;
        return false;
    };
    EXPECT_TRUE(has(records[0], "KORVEL_SIGNPOST_PHASE=begin"));
    EXPECT_TRUE(has(records[3], "KORVEL_SIGNPOST=frame"));
    EXPECT_TRUE(has(records[3], "KORVEL_ELAPSED_MS="));
    EXPECT_FALSE(has(records[0], "KORVEL_ELAPSED_MS="));
}
