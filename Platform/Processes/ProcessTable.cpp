#include "Platform/Processes/ProcessTable.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace korvel {

void forEachProcess(const std::function<bool(const ProcessStatus&)>& visit)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    // The fields read come first: the name is at most 15 bytes.
    std::array<char, 512> text;
    while (auto* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        auto count = ::read(fd, text.data(), text.size() - 1);
        ::close(fd);
        if (count <= 0)
            continue;
        text[static_cast<std::size_t>(count)] = '\0';
        // "pid (name) state ppid pgrp session ...": the name may hold anything, so the fields are
        // read after its last ')'.
        const char* open = std::strchr(text.data(), '(');
        const char* close = std::strrchr(text.data(), ')');
        ProcessStatus status;
        long parent = 0, group = 0, session = 0;
        if (!open || !close || close < open
            || std::sscanf(close + 1, " %c %ld %ld %ld", &status.state, &parent, &group, &session) != 4)
            continue;
        status.pid = pid_t(pid);
        status.name.assign(open + 1, close);
        status.parent = pid_t(parent);
        status.group = pid_t(group);
        status.session = pid_t(session);
        if (!visit(status))
            break;
    }
    ::closedir(proc);
}

} // namespace korvel
