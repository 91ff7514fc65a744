/*
 * Keeps named numbers in a map and mirrors them to a JSON file. The constructor reads the file
 * once; after that every lookup is answered from the map, and each stored number rewrites the
 * whole file from it. Changes made to the file by others while the program runs are therefore not
 * seen.
 */
#include "Vexo/Window/UserDefaults.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace korvel {
namespace {

const Logger log{"UserDefaults"};

} // namespace

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(paths::applicationState() / "defaults.json");
    return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file))
{
    load();
}

void UserDefaults::load()
{
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, broken text gives a discarded value, which is not an object, so
    // the one test below covers both bad syntax and valid JSON of another kind.
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object()) {
        log.error("Ignoring a damaged defaults file");
        return;
    }
    for (auto& [key, value] : json.items()) {
        // Entries that are not finite numbers are skipped one by one and the rest still load. The
        // next write leaves them out of the file, as it is built from the map alone.
        if (value.is_number() && std::isfinite(value.get<double>())) numbers_[key] = value.get<double>();
    }
}

std::optional<double> UserDefaults::number(const std::string& key) const
{
    auto it = numbers_.find(key);
    if (it == numbers_.end()) return std::nullopt;
    return it->second;
}

void UserDefaults::setNumber(const std::string& key, double value)
{
    if (!std::isfinite(value)) return;
    numbers_[key] = value;
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [k, v] : numbers_) json[k] = v;
    if (auto error = files::createFolders(file_.parent_path().string(), 0700)) {
        log.error("Could not create the defaults folder: {}", errorLogText(error));
        return;
    }
    if (auto error = files::writeFileAtomically(file_.string(), json.dump(2) + "\n", 0600, true))
        log.error("Could not write the defaults: {}", errorLogText(error));
}

} // namespace korvel
