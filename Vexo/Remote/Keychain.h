#pragma once

#include "Platform/Secrets/SecretService.h"
#include "Vexo/Remote/SecretStoring.h"

namespace korvel {

// The secret store of one family ("remote-tabs.paired-macs", "remote-tabs.hosts") in the
// desktop's Secret Service. The blocking calls run on the shared pool.
class Keychain : public SecretStoring {
public:
    explicit Keychain(const std::string& name);
    const std::string& service() const { return service_.service(); }

    asio::awaitable<std::optional<std::vector<uint8_t>>> secret(std::string account) override;
    asio::awaitable<void> store(std::vector<uint8_t> secret, std::string account, std::string label) override;
    asio::awaitable<std::vector<KeychainEntry>> entries() override;
    asio::awaitable<void> remove(std::string account) override;

private:
    SecretService service_;
};

} // namespace korvel
