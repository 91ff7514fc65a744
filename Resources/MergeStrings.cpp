// Build tool: merges the string catalog's files (flat JSON objects of dotted key → text, or → an
// object of plural forms by category, "other" among them) into one.
// usage: korvel_merge_strings [--base <catalog.json>] <output.json> <input.json>...
// Fails, naming both files, when a key is defined twice (in one file or across files). With
// --base the inputs are a translation of that merged catalog: each key must be one of its keys,
// and each text must take the same arguments as the catalog's own.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace {

int fail(const std::string& message) {
    std::cerr << "error: string catalog: " << message << "\n";
    return 1;
}

// The arguments a text takes: argument index → "@" (text) or "d" (whole number), read as the
// formatter reads them (%@, %lld, %d, positions as %2$@, %% a percent sign).
std::map<size_t, char> arguments(const std::string& text) {
    std::map<size_t, char> found;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (text.compare(i, 2, "%%") == 0) {
            ++i;
            continue;
        }
        size_t j = i + 1, digits = j;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
            ++digits;
        std::optional<size_t> position;
        if (digits > j && digits < text.size() && text[digits] == '$') {
            position = std::stoul(text.substr(j, digits - j)) - 1;
            j = digits + 1;
        }
        char kind = 0;
        if (text.compare(j, 1, "@") == 0)
            kind = '@';
        else if (text.compare(j, 3, "lld") == 0 || text.compare(j, 1, "d") == 0)
            kind = 'd';
        if (kind)
            found[position ? *position : next++] = kind;
    }
    return found;
}

// Every text of an entry: the text itself, or each plural form.
std::vector<std::pair<std::string, std::string>> forms(const nlohmann::json& value) {
    if (value.is_string())
        return {{"", value.get<std::string>()}};
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [category, form] : value.items())
        out.emplace_back(category, form.get<std::string>());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::optional<nlohmann::json> base;
    std::string baseFile;
    if (argc > 2 && std::string(argv[1]) == "--base") {
        baseFile = argv[2];
        std::ifstream in(baseFile, std::ios::binary);
        try {
            base = nlohmann::json::parse(in);
        } catch (const nlohmann::json::exception& error) {
            return fail(baseFile + ": not a readable catalog: " + error.what());
        }
        if (!base->is_object())
            return fail(baseFile + ": must hold one JSON object of key → text");
        first = 3;
    }
    if (argc < first + 1)
        return fail("usage: korvel_merge_strings [--base <catalog.json>] <output.json> <input.json>...");

    nlohmann::ordered_json merged = nlohmann::ordered_json::object();
    std::map<std::string, std::string> origin; // key → file that defined it
    std::map<std::string, nlohmann::ordered_json> sorted;

    for (int i = first + 1; i < argc; ++i) {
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
            if (base) {
                if (!base->contains(key))
                    return fail(file + ": \"" + key + "\" is not a key of " + baseFile);
                const auto& own = (*base)[key];
                const auto expected = arguments(own.is_string() ? own.get<std::string>() : own["other"].get<std::string>());
                for (const auto& [category, form] : forms(value))
                    if (arguments(form) != expected)
                        return fail(file + ": " + (category.empty() ? "" : "\"" + category + "\" of ") + "\"" + key +
                                    "\" does not take the arguments of " + baseFile);
            }
            auto [it, inserted] = origin.emplace(key, file);
            if (!inserted)
                return fail("key \"" + key + "\" is defined in both " + it->second + " and " + file);
            sorted[key] = value;
        }
    }
    for (auto& [key, value] : sorted)
        merged[key] = value;

    const std::filesystem::path output = argv[first];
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
