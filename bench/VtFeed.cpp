// vt-feed COLS ROWS SCROLLBACK FILE – feed FILE in 64 KiB chunks into a fresh terminal; prints the
// seconds the feed took as the last line on standard output, and the final cursor position, the
// number of lines kept and the processor time of the feed on standard error. On a busy machine the
// processor time moves far less than the elapsed time.

#include "engine/Terminal.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: vt-feed COLS ROWS SCROLLBACK FILE\n");
        return 2;
    }
    const long columns = std::strtol(argv[1], nullptr, 10);
    const long rows = std::strtol(argv[2], nullptr, 10);
    const long long scrollback = std::strtoll(argv[3], nullptr, 10);
    if (columns < 1 || columns > 65535 || rows < 1 || rows > 65535 || scrollback < 0) {
        std::fprintf(stderr, "vt-feed: COLS and ROWS must be 1 to 65535, SCROLLBACK 0 or more\n");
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

    vt::Terminal terminal(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows));
    terminal.set(vt::Option::scrollbackLimit, static_cast<std::uint64_t>(scrollback));
    constexpr std::size_t chunk = 64 * 1024;
    const auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk)
        terminal.write(std::span(bytes.data() + offset, std::min(chunk, bytes.size() - offset)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;

    const auto cursor = terminal.cursor();
    std::fprintf(stderr, "cursor %u,%u lines %llu cpu %.6f\n", unsigned{cursor.column}, unsigned{cursor.row},
        static_cast<unsigned long long>(terminal.scrollbar().total), cpu);
    std::printf("%.6f\n", seconds);
    return 0;
}
