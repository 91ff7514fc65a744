#pragma once

#include "Vexo/Session/Block.h"

#include <optional>
#include <string>
#include <variant>

namespace korvel {

// What shell integration and the terminal report about the shell.
struct ShellEvent {
    struct BellRang { Timestamp time; bool operator==(const BellRang&) const = default; };
    struct BlockEnded { Block block; bool operator==(const BlockEnded&) const = default; };
    struct CommandEnded { std::optional<int> exitCode; bool operator==(const CommandEnded&) const = default; };
    struct CommandStarted { std::string command; bool operator==(const CommandStarted&) const = default; };
    // An absolute path of the new directory (a local file URL's path, percent-escapes decoded).
    struct DirectoryChanged { std::string directory; bool operator==(const DirectoryChanged&) const = default; };
    struct EnvironmentReported { std::string report; bool operator==(const EnvironmentReported&) const = default; };
    struct NotificationRequested {
        std::string title;
        std::string body;
        bool operator==(const NotificationRequested&) const = default;
    };
    struct TitleChanged { std::string title; bool operator==(const TitleChanged&) const = default; };
    struct InputStarted { bool operator==(const InputStarted&) const = default; };
    struct PromptStarted { bool operator==(const PromptStarted&) const = default; };

    using Value = std::variant<BellRang, BlockEnded, CommandEnded, CommandStarted, DirectoryChanged,
                               EnvironmentReported, NotificationRequested, TitleChanged, InputStarted,
                               PromptStarted>;
    Value value;

    template<class T>
    ShellEvent(T event) : value(std::move(event)) {}

    template<class T>
    bool is() const { return std::holds_alternative<T>(value); }
    template<class T>
    const T* as() const { return std::get_if<T>(&value); }
    bool operator==(const ShellEvent&) const = default;
};

} // namespace korvel
