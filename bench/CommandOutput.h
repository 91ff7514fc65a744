#pragma once

#include <cstdio>
#include <string>

// Output of a command whose arguments are numbers and fixed words: nothing from outside reaches it.
inline std::string run(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, count);
        ::pclose(pipe);
    }
    return text;
}
