#pragma once

#include "Vexo/Remote/RemoteHost.h"
#include "Vexo/Remote/RemoteStream.h"
#include "Platform/Runtime/UUID.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// The client side's ssh: one process per remote tab (or per listing), whose remote command joins
// the channel to the serving machine's remote.sock with `nc -N -U`.
class RemoteTabClient {
public:
    struct Exit {
        int32_t status = -1;
        // The end of ssh's error output (at most errorOutputLimit bytes).
        std::string errorOutput;
    };

    struct Connection {
        std::shared_ptr<RemoteStream> stream;
        // Waits for ssh to end; may be awaited many times and always gives the same result.
        std::function<asio::awaitable<Exit>()> exit;
    };

    static constexpr size_t errorOutputLimit = 64 * 1024;

    // extraOptions go before the destination (an ssh configuration file for tests: "-F", path).
    explicit RemoteTabClient(UUID clientID, std::vector<std::string> extraOptions = {},
                             std::string executable = "/usr/bin/ssh");

    // This machine's identifier, kept in a file of the application's state folder; made the first
    // time and replaced when what is stored is not an identifier.
    static UUID storedClientID(const std::filesystem::path& file);
    static std::filesystem::path clientIDFile();

    const UUID& clientID() const { return clientID_; }
    std::vector<std::string> sshArguments(const std::string& destination) const;

    // Starts ssh; throws RemoteTabError(startingSSH). Does not wait for the connection.
    Connection connect(const RemoteHost& host) const;

private:
    UUID clientID_;
    std::vector<std::string> extraOptions_;
    std::string executable_;
};

} // namespace korvel
