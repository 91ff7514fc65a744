#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel {

// What a file tab knows of its file: the text with its line starts, or why it cannot be shown.
class FileContents {
public:
    enum class Reason { gone, noPermission, notText, tooLarge };

    struct Text {
        std::string text;
        std::vector<int64_t> lineStarts; // UTF-16 offsets
        int64_t size;
        bool operator==(const Text&) const = default;
    };
    struct Unreadable {
        Reason reason;
        std::optional<int64_t> size;
        bool operator==(const Unreadable&) const = default;
    };

    // The empty text.
    FileContents() : FileContents(std::string_view()) {}
    // The file's bytes to text, or unreadable(notText) for bytes with a 0 or invalid UTF-8.
    explicit FileContents(std::string_view data);
    static FileContents unreadable(Reason reason, std::optional<int64_t> size = std::nullopt);

    // UTF-16 offsets of 0 and of every unit after a line feed that is followed by more text.
    static std::vector<int64_t> lineStarts(std::string_view text);

    bool isText() const { return std::holds_alternative<Text>(value_); }
    const Text* text() const { return std::get_if<Text>(&value_); }
    const Unreadable* unreadableValue() const { return std::get_if<Unreadable>(&value_); }
    const std::variant<Text, Unreadable>& value() const { return value_; }

    bool operator==(const FileContents&) const = default;

private:
    explicit FileContents(Unreadable u) : value_(std::move(u)) {}
    std::variant<Text, Unreadable> value_;
};

} // namespace korvel
