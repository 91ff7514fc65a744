#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace korvel {

// A thread that carries its name (at most 15 characters, the kernel's limit; longer names are
// cut) in /proc and in debuggers. The jthread requests a stop and joins when destroyed.
std::jthread startNamedThread(std::string name, std::function<void(std::stop_token)> body);

// Makes one thread ahead of need, for the next startDetachedNamedThread. Making a thread waits for
// the dynamic loader's lock, which a library being loaded (an OpenGL driver) holds for a long time:
// a thread made before such a load starts the work at once when it is wanted during the load.
void reserveThread();

// Runs the body on a detached thread of that name: the reserved one when there is one.
void startDetachedNamedThread(std::string name, std::function<void()> body);

// The calling thread's name, as the kernel keeps it.
std::string currentThreadName();

} // namespace korvel
