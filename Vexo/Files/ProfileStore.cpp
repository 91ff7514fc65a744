#include "Vexo/Files/ProfileStore.h"

#include "Vexo/Files/BackgroundWork.h"
#include "Vexo/Files/Dotenv.h"
#include "Vexo/Files/LocalizedOrder.h"
#include "Vexo/Files/ShellQuoting.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Text/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace korvel {

namespace {

const Logger log{"ProfileStore"};

// Profiles are small; a bound keeps a huge or growing file from being read whole.
constexpr int64_t profileSizeLimit = 10'000'000;

using Failure = TypedError<ProfileStoreError>;

bool existsAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> readText(const std::string& path) {
    const auto read = files::readRegularFile(path, profileSizeLimit);
    if (read.outcome != files::ReadResult::Outcome::read || !text::isValidUtf8(read.bytes)) return std::nullopt;
    return read.bytes;
}

} // namespace

std::string_view errorTypeName(ProfileStoreError) { return "ProfileStoreError"; }

std::string_view errorCaseName(ProfileStoreError error) {
    return error == ProfileStoreError::exists ? "exists" : "writing";
}

ProfileStore::ProfileStore(const std::filesystem::path& configurationFolder)
    : permanentPath_((configurationFolder / "env").string()), profilesFolder_(configurationFolder / "env.d") {}

asio::awaitable<std::vector<ProfileSummary>> ProfileStore::profiles() const {
    // Temporaries inside a co_await expression are destroyed twice by g++ 12: name them.
    auto work = [this] { return readProfiles(); };
    auto summaries = co_await onSharedPool(std::move(work));
    co_return summaries;
}

asio::awaitable<void> ProfileStore::write(std::string name, std::string text, bool overwriting) const {
    auto work = [this, name = std::move(name), text = std::move(text), overwriting] {
        writeProfile(name, text, overwriting);
    };
    co_await onSharedPool(std::move(work));
}

asio::awaitable<void> ProfileStore::rename(std::string from, std::string to) const {
    auto work = [this, from = std::move(from), to = std::move(to)] { renameProfile(from, to); };
    co_await onSharedPool(std::move(work));
}

std::vector<ProfileSummary> ProfileStore::readProfiles() const {
    std::vector<std::string> names;
    try {
        names = files::folderNames(profilesFolder_.string());
    } catch (const std::system_error&) {
        return {};
    }
    std::vector<ProfileSummary> summaries;
    for (const auto& name : names) {
        const auto path = (profilesFolder_ / name).string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (!isValidProfileName(name)) continue;
        const auto text = readText(path).value_or(std::string());
        summaries.push_back(ProfileSummary{name, static_cast<int>(Dotenv::parse(text).variables.size())});
    }
    std::stable_sort(summaries.begin(), summaries.end(),
        [](const ProfileSummary& a, const ProfileSummary& b) { return canonicalScalarLess(a.name, b.name); });
    return summaries;
}

std::optional<std::string> ProfileStore::profileText(std::string_view name) const {
    if (!isValidProfileName(name)) return std::nullopt;
    return readText((profilesFolder_ / std::string(name)).string());
}

void ProfileStore::createProfilesFolder() const {
    if (auto error = files::createFolders(profilesFolder_.string(), 0700)) {
        log.error("Could not create the profiles folder");
        throw Failure(ProfileStoreError::writing);
    }
}

void ProfileStore::writeProfile(const std::string& name, const std::string& text, bool overwriting) const {
    // Every name given to the store passes the profile-name rule, so none reaches outside env.d.
    if (!isValidProfileName(name)) {
        log.error("Could not write a profile");
        throw Failure(ProfileStoreError::writing);
    }
    const auto target = (profilesFolder_ / name).string();
    if (!overwriting && existsAt(target)) throw Failure(ProfileStoreError::exists);
    try {
        createProfilesFolder();
    } catch (const Failure&) {
        log.error("Could not write a profile");
        throw;
    }
    // A temporary file renamed into place (linked, when not overwriting, so that another window
    // creating the same profile at the same moment cannot be overwritten).
    const auto error = files::writeFileAtomically(target, text, 0600, overwriting);
    if (!error) return;
    if (!overwriting && error == std::errc::file_exists) throw Failure(ProfileStoreError::exists);
    log.error("Could not write a profile");
    throw Failure(ProfileStoreError::writing);
}

void ProfileStore::renameProfile(const std::string& from, const std::string& to) const {
    if (!isValidProfileName(from) || !isValidProfileName(to)) {
        log.error("Could not rename a profile");
        throw Failure(ProfileStoreError::writing);
    }
    const auto source = (profilesFolder_ / from).string();
    const auto target = (profilesFolder_ / to).string();
    const bool caseOnly = text::caseFolded(from) == text::caseFolded(to);
    if (!caseOnly && existsAt(target)) throw Failure(ProfileStoreError::exists);
    auto error = files::renameWithoutReplacing(source, target);
    if (error == std::errc::file_exists) {
        // On a case-insensitive volume the new spelling names the source itself; anything else
        // there is another profile, which is never replaced.
        if (caseOnly && files::isSameItem(source, target)) {
            error = std::rename(source.c_str(), target.c_str()) == 0
                ? std::error_code()
                : std::error_code(errno, std::generic_category());
        } else {
            throw Failure(ProfileStoreError::exists);
        }
    }
    if (error) {
        log.error("Could not rename a profile");
        throw Failure(ProfileStoreError::writing);
    }
}

} // namespace korvel
