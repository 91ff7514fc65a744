#pragma once

#include "Vexo/Files/ProfileStoreError.h"
#include "Vexo/Files/ProfileSummary.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The profiles of the configuration folder: one dotenv file per profile in env.d, and beside it
// the permanent variables' file env, which the store never writes.
class ProfileStore {
public:
    explicit ProfileStore(const std::filesystem::path& configurationFolder);

    const std::string& permanentPath() const { return permanentPath_; }
    const std::filesystem::path& profilesFolder() const { return profilesFolder_; }

    // The profiles with their variable counts, sorted by name. Never fails.
    asio::awaitable<std::vector<ProfileSummary>> profiles() const;
    // A profile file's UTF-8 text; nullopt when missing, unreadable or not UTF-8.
    std::optional<std::string> profileText(std::string_view name) const;
    // Stores a profile's text; throws TypedError<ProfileStoreError>: exists (the name is taken and
    // overwriting is false) or writing.
    asio::awaitable<void> write(std::string name, std::string text, bool overwriting) const;
    // Renames a profile; never replaces another profile. Throws TypedError<ProfileStoreError>.
    asio::awaitable<void> rename(std::string from, std::string to) const;
    // Creates env.d (mode 0700) when missing; throws TypedError<ProfileStoreError>(writing).
    void createProfilesFolder() const;

    // The blocking work behind the asynchronous operations, run on the shared pool.
    std::vector<ProfileSummary> readProfiles() const;
    void writeProfile(const std::string& name, const std::string& text, bool overwriting) const;
    void renameProfile(const std::string& from, const std::string& to) const;

private:
    std::string permanentPath_;
    std::filesystem::path profilesFolder_;
};

} // namespace korvel
