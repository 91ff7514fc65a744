// Build tool: merges the string catalog's files (flat JSON objects of dotted key → text, or → an
// object of plural forms by category, "other" among them) into one.
// usage: korvel_merge_strings <output.json> <input.json>...
// Fails, naming both files, when a key is defined twice (in one file or across files).
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

int fail(const std::string& message) {
    std::cerr << "error: string catalog: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return fail("usage: korvel_merge_strings <output.json> <input.json>...");

    nlohmann::ordered_json merged = nlohmann::ordered_json::object();
    std::map<std::string, std::string> origin; // key → file that defined it
    std::map<std::string, nlohmann::ordered_json> sorted;

    for (int i = 2; i < argc; ++i) {
        const std::string file = argv[i];
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return fail(file + ": cannot be read");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        // nlohmann keeps the last of two equal keys silently; a parser callback sees every key.
        std::set<std::string> seenInFile;
        std::string duplicateInFile;
        auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            if (event == nlohmann::json::parse_event_t::key && depth == 1) {
                auto key = parsed.get<std::string>();
                if (!seenInFile.insert(key).second && duplicateInFile.empty())
                    duplicateInFile = key;
            }
            return true;
        };
        nlohmann::json object;
        try {
            object = nlohmann::json::parse(text, callback);
        } catch (const nlohmann::json::parse_error& error) {
            return fail(file + ": not valid JSON: " + error.what());
        }
        if (!duplicateInFile.empty())
            return fail(file + ": key \"" + duplicateInFile + "\" is defined twice in this file");
        if (!object.is_object())
            return fail(file + ": must hold one JSON object of key → text");

        for (auto& [key, value] : object.items()) {
            if (value.is_object()) {
                if (!value.contains("other"))
                    return fail(file + ": the plural forms of \"" + key + "\" have no \"other\"");
                for (auto& [category, form] : value.items()) {
                    static const std::set<std::string> categories{"zero", "one", "two", "few", "many", "other"};
                    if (!categories.count(category) || !form.is_string())
                        return fail(file + ": \"" + category + "\" of \"" + key + "\" is not a plural category's text");
                }
            } else if (!value.is_string()) {
                return fail(file + ": the value of \"" + key + "\" is not a string");
            }
            if (key.empty())
                return fail(file + ": empty key");
            auto [it, inserted] = origin.emplace(key, file);
            if (!inserted)
                return fail("key \"" + key + "\" is defined in both " + it->second + " and " + file);
            sorted[key] = value;
        }
    }
    for (auto& [key, value] : sorted)
        merged[key] = value;

    const std::filesystem::path output = argv[1];
    std::error_code ec;
    if (output.has_parent_path())
        std::filesystem::create_directories(output.parent_path(), ec);
    const auto temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << merged.dump(2) << "\n";
        if (!out)
            return fail(temporary + ": cannot be written");
    }
    std::filesystem::rename(temporary, output, ec);
    if (ec)
        return fail(output.string() + ": " + ec.message());
    return 0;
}
