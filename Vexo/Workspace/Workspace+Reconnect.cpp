/*
 * Hands a tab's reconnect to the object remoteTabs() returns.
 */
#include "Vexo/Workspace/Workspace.h"

namespace korvel {

asio::awaitable<void> Workspace::reconnectRemoteTab(UUID tabID)
{
    co_await remoteTabs()->reconnectRemoteTab(tabID);
}

} // namespace korvel
