#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

namespace korvel {

// One process as /proc/<pid>/stat shows it.
struct ProcessStatus {
    pid_t pid = 0;
    std::string name; // the kernel's short name (comm), at most 15 bytes
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;

    bool isLive() const { return state != 'Z' && state != 'X'; }
};

// Calls visit for every process the system lists, until visit returns false. Processes that end
// while the table is read are left out.
void forEachProcess(const std::function<bool(const ProcessStatus&)>& visit);

} // namespace korvel
