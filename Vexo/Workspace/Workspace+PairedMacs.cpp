/*
 * Passes loading and forgetting paired Macs on to the object remoteTabs() returns.
 */
#include "Vexo/Workspace/Workspace.h"

namespace korvel {

asio::awaitable<void> Workspace::loadPairedMacs()
{
    co_await remoteTabs()->loadPairedMacs();
}

asio::awaitable<void> Workspace::forgetPairedMac(UUID id)
{
    co_await remoteTabs()->forgetPairedMac(id);
}

} // namespace korvel
