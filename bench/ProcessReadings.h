#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/types.h>

// What /proc says of a running program, for the benchmarks that measure one from outside.

// Processor time every thread of the process has used so far.
inline std::chrono::nanoseconds processCpu(pid_t pid)
{
    long long total = 0;
    std::error_code ignored;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ignored), end; it != end;
         it.increment(ignored)) {
        std::ifstream schedstat(it->path() / "schedstat");
        long long onCpu = 0;
        if (schedstat >> onCpu)
            total += onCpu;
    }
    return std::chrono::nanoseconds(total);
}

// A field given in kB in one of the process's /proc files ("status" and "VmRSS",
// "smaps_rollup" and "Pss_Anon"), in MiB; 0 when it is not there.
inline double procMebibytes(pid_t pid, const std::string& file, const std::string& field)
{
    std::ifstream text("/proc/" + std::to_string(pid) + "/" + file);
    const std::string label = field + ":";
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with(label))
            return std::stod(line.substr(label.size())) / 1024.0;
    }
    return 0;
}
