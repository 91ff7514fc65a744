#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace korvel {

// The user's small remembered values (panel widths and the like), shared by all windows: one JSON
// object of numbers in a file under the application's state folder. Reads tolerate a missing or
// damaged file (every key then reads as absent); writes replace the file atomically.
// Main thread only.
class UserDefaults {
public:
    // The file in applicationState().
    static UserDefaults& standard();
    explicit UserDefaults(std::filesystem::path file);

    std::optional<double> number(const std::string& key) const;
    double number(const std::string& key, double fallback) const { return number(key).value_or(fallback); }
    // Stores and writes the file; a failed write is logged and the value kept in memory.
    void setNumber(const std::string& key, double value);

    const std::filesystem::path& file() const { return file_; }

private:
    void load();

    std::filesystem::path file_;
    std::map<std::string, double> numbers_;
};

} // namespace korvel
