/*
 * Answers what link, if any, lies under a viewport cell. urlAt looks first for a hyperlink
 * attached to the cell and then for a URL in the row's text; linkAt adds the rules for remote
 * shells and falls back to a path that exists on disk. detectLink and link are the awaitable ways
 * in, and both run linkAt through call. Columns double as indexes into the row's text throughout,
 * and column ranges are half-open.
 */
#include "Vexo/Session/Session.h"
#include "engine/Unicode/Utf8.h"

#include "Platform/Text/Text.h"

#include <algorithm>
#include <filesystem>


namespace korvel {

namespace {


// Out-of-range values are clamped before the narrowing casts, so column -1 becomes 0 instead of
// wrapping to 65535.
vt::Point viewportPoint(int column, int64_t row)
{
    return {vt::PointSpace::viewport, vt::Column(uint16_t(std::clamp(column, 0, 65535))),
            vt::Row(uint32_t(std::clamp<int64_t>(row, 0, UINT32_MAX)))};
}

} // namespace

// Holds exactly one entry per column, with a space for an empty or unresolved cell, so a column
// can index the result directly.
RowText Session::rowText(int64_t row) const
{
    RowText text;
    uint16_t columns = terminal_->columns();
    text.reserve(columns);
    for (int column = 0; column < columns; ++column) {
        std::string character;
        if (auto ref = terminal_->gridRef(viewportPoint(column, row))) {
            auto cluster = terminal_->graphemes(*ref);
            size_t taken = 0;
            for (char32_t c : cluster) {
                // Skipped code points count towards the 16 too, which bounds the work for a cell
                // with a long run of combining marks.
                if (++taken > 16) {
                    break;
                }
                // Surrogates and values above 0x10FFFF have no valid UTF-8 form.
                if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF)) {
                    continue;
                }
                vt::appendUtf8(character, c);
            }
        }
        text.push_back(character.empty() ? " " : character);
    }
    return text;
}

// A local session counts as remote only while ssh is its foreground process; one with a non-local
// channel is remote throughout, and one without a channel is not.
bool Session::isForegroundRemote() const
{
    if (isLocal()) {
        return channel_->foregroundProcessName() == "ssh";
    }
    return channel_ != nullptr;
}

std::optional<DetectedURL> Session::urlAt(int column, int row) const
{
    if (column < 0 || column >= terminal_->columns() || row < 0) {
        return std::nullopt;
    }
    auto hyperlinkAt = [&](int at) -> std::optional<std::string> {
        auto ref = terminal_->gridRef(viewportPoint(at, row));
        if (!ref) {
            return std::nullopt;
        }
        auto uri = terminal_->hyperlinkUri(*ref);
        if (!uri || uri->empty() || !text::isValidUtf8(*uri)) {
            return std::nullopt;
        }
        return uri;
    };
    // Neighbouring cells with the same URI join the range: a link on columns 4 to 9, asked for at
    // 6, gives start 4 and end 10.
    if (auto uri = hyperlinkAt(column); uri && isURL(*uri)) {
        int start = column;
        int end = column + 1;
        while (start > 0 && hyperlinkAt(start - 1) == uri) {
            --start;
        }
        while (end < terminal_->columns() && hyperlinkAt(end) == uri) {
            ++end;
        }
        auto text = rowText(row);
        // A click opens what the user read: a link whose text spells another site's URL is not
        // followed, and the URL written there is taken instead.
        if (!spellsAnotherSite(text, {start, end}, *uri)) {
            return DetectedURL{*uri, {start, end}};
        }
        return detectURL(text, column);
    }
    return detectURL(rowText(row), column);
}

std::optional<DetectedURL> Session::linkAt(int column, int row) const
{
    bool remote = isForegroundRemote();
    if (auto url = urlAt(column, row)) {
        // A file URL read in a remote shell names that machine's files, whatever its host says.
        if (remote && isFileURL(url->url)) {
            return std::nullopt;
        }
        return url;
    }
    if (remote) {
        return std::nullopt;
    }
    auto candidate = pathCandidate(rowText(row), column);
    if (!candidate) {
        return std::nullopt;
    }
    // The error_code overload makes a failed lookup count as a missing file instead of throwing.
    auto path = resolvedPath(candidate->path, directory(row), home_);
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error)) {
        return std::nullopt;
    }
    return DetectedURL{fileURL(*path), candidate->columns};
}

asio::awaitable<std::optional<DetectedURL>> Session::detectLink(int column, int row)
{
    co_return co_await call([this, column, row] { return linkAt(column, row); });
}

// Stricter than detectLink: it gives nothing while the program tracks the mouse, and drops links
// that are not files.
asio::awaitable<std::optional<DetectedURL>> Session::link(int column, int row)
{
    co_return co_await call([this, column, row]() -> std::optional<DetectedURL> {
        if (terminal_->mouseTracking()) {
            return std::nullopt;
        }
        auto url = linkAt(column, row);
        if (url && !url->isFile()) {
            return std::nullopt;
        }
        return url;
    });
}

} // namespace korvel
