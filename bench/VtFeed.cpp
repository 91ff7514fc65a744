// vt-feed COLS ROWS SCROLLBACK FILE [REPEAT] – feed FILE in 64 KiB chunks into a fresh terminal,
// REPEAT times (1 unless given), each into a terminal of its own; prints the seconds the fastest
// feed took as the last line on standard output, and the final cursor position, the number of
// lines kept and the processor time of the fastest feed on standard error. On a busy machine the
// processor time moves far less than the elapsed time, and the fastest of a few feeds less still.

#include "engine/Terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: vt-feed COLS ROWS SCROLLBACK FILE [REPEAT]\n");
        return 2;
    }
    const long columns = std::strtol(argv[1], nullptr, 10);
    const long rows = std::strtol(argv[2], nullptr, 10);
    const long long scrollback = std::strtoll(argv[3], nullptr, 10);
    const long repeat = argc == 6 ? std::strtol(argv[5], nullptr, 10) : 1;
    if (columns < 1 || columns > 65535 || rows < 1 || rows > 65535 || scrollback < 0 || repeat < 1 || repeat > 1000) {
        std::fprintf(stderr, "vt-feed: COLS and ROWS must be 1 to 65535, SCROLLBACK 0 or more, REPEAT 1 to 1000\n");
        return 2;
    }
    std::ifstream in(argv[4], std::ios::binary | std::ios::ate);
    if (!in) {
        std::fprintf(stderr, "vt-feed: cannot read %s\n", argv[4]);
        return 1;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        std::fprintf(stderr, "vt-feed: cannot read %s\n", argv[4]);
        return 1;
    }

    const auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    constexpr std::size_t chunk = 64 * 1024;
    double bestSeconds = 0;
    double bestCpu = 0;
    for (long round = 0; round < repeat; ++round) {
        vt::Terminal terminal(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows));
        terminal.set(vt::Option::scrollbackLimit, static_cast<std::uint64_t>(scrollback));
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t offset = 0; offset < bytes.size(); offset += chunk)
            terminal.write(std::span(bytes.data() + offset, std::min(chunk, bytes.size() - offset)));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpuSeconds() - cpuStart;
        bestSeconds = round == 0 ? seconds : std::min(bestSeconds, seconds);
        bestCpu = round == 0 ? cpu : std::min(bestCpu, cpu);
        if (round + 1 == repeat) {
            const auto cursor = terminal.cursor();
            std::fprintf(stderr, "cursor %u,%u lines %llu cpu %.6f\n", unsigned{cursor.column}, unsigned{cursor.row},
                static_cast<unsigned long long>(terminal.scrollbar().total), bestCpu);
        }
    }
    std::printf("%.6f\n", bestSeconds);
    return 0;
}
