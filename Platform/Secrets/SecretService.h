#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {

// Secrets kept by the desktop's Secret Service (gnome-keyring, KWallet) through libsecret, one
// family per service name, each item found by its account. There is no fallback: without a
// Secret Service every call throws (code -1). A call that finds the service gone connects again,
// so a restarted keyring daemon is used without restarting Korvel. The calls block; run them off
// the main thread.
class SecretService {
public:
    struct Failure : std::runtime_error {
        Failure(int32_t code, const std::string& message) : std::runtime_error(message), code(code) {}
        // The GError code; -1 when no Secret Service could be reached.
        int32_t code;
    };

    struct Item {
        std::string account;
        std::string label;
        // Seconds since 1970; 0 when the item has none.
        int64_t created = 0;
    };

    explicit SecretService(std::string service) : service_(std::move(service)) {}
    const std::string& service() const { return service_; }

    // Nothing when the account has no item.
    std::optional<std::vector<uint8_t>> lookup(const std::string& account) const;
    // Replaces the account's item in one step (same attributes: the service replaces it).
    void store(const std::vector<uint8_t>& secret, const std::string& account, const std::string& label) const;
    std::vector<Item> items() const;
    // A missing item counts as removed.
    void remove(const std::string& account) const;

private:
    std::string service_;
};

} // namespace korvel
