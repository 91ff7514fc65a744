#pragma once

#include "Platform/Log/Error.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

enum class KeychainErrorCode { failed };
inline std::string_view errorTypeName(KeychainErrorCode) { return "KeychainError"; }
inline std::string_view errorCaseName(KeychainErrorCode) { return "failed"; }

class KeychainError : public TypedError<KeychainErrorCode> {
public:
    // -1: no secret store could be reached.
    explicit KeychainError(int32_t status, std::string detail = {})
        : TypedError<KeychainErrorCode>(KeychainErrorCode::failed, std::move(detail)), status_(status) {}
    int32_t status() const { return status_; }

private:
    int32_t status_;
};

struct KeychainEntry {
    std::string account;
    std::string label;
    // Seconds since 1970; 0 (the distant past) when the item has none.
    int64_t created = 0;
    bool operator==(const KeychainEntry&) const = default;
};

// Secrets by account, one family per store. Every operation may throw KeychainError.
class SecretStoring {
public:
    virtual ~SecretStoring() = default;
    virtual asio::awaitable<std::optional<std::vector<uint8_t>>> secret(std::string account) = 0;
    // Replaces the account's secret and label in one step.
    virtual asio::awaitable<void> store(std::vector<uint8_t> secret, std::string account, std::string label) = 0;
    virtual asio::awaitable<std::vector<KeychainEntry>> entries() = 0;
    // A missing item counts as deleted.
    virtual asio::awaitable<void> remove(std::string account) = 0;
};

} // namespace korvel
