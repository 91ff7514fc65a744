#pragma once

#include "Vexo/Git/GitStatus.h"

namespace korvel {

// The git part of one prompt: a known status, or how long the first read has been running.
struct GitWidget {
    enum class Kind { status, gaveUp, loading, placeholder };

    Kind kind = Kind::placeholder;
    GitStatus status; // for Kind::status

    static GitWidget of(GitStatus status) { return {Kind::status, std::move(status)}; }
    static GitWidget gaveUp() { return {Kind::gaveUp, {}}; }
    static GitWidget loading() { return {Kind::loading, {}}; }
    static GitWidget placeholder() { return {Kind::placeholder, {}}; }

    bool operator==(const GitWidget& other) const
    {
        return kind == other.kind && (kind != Kind::status || status == other.status);
    }
};

} // namespace korvel
