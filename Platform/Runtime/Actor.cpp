#include "Platform/Runtime/Actor.h"

namespace korvel {

Actor::Actor() : strand_(asio::make_strand(poolExecutor())) {}

Actor::Actor(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}

} // namespace korvel
