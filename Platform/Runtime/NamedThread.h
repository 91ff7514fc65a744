#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace korvel {

// A thread that carries its name (at most 15 characters, the kernel's limit; longer names are
// cut) in /proc and in debuggers. The jthread requests a stop and joins when destroyed.
std::jthread startNamedThread(std::string name, std::function<void(std::stop_token)> body);

// The calling thread's name, as the kernel keeps it.
std::string currentThreadName();

} // namespace korvel
