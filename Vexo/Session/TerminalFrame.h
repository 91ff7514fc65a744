#pragma once

#include "Vexo/Session/Block.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

// Red, green, blue, alpha in 0...1.
using FrameColor = std::array<float, 4>;

// The result of a find-in-terminal query.
struct SearchResult {
    int matchCount = 0;
    std::optional<int> selectedMatch; // 1-based
    bool operator==(const SearchResult&) const = default;
};

// One refresh of a terminal, handed from its session to its view.
struct TerminalFrame {
    struct Cell {
        std::string text;
        FrameColor foreground{};
        std::optional<FrameColor> background;
        bool isBold = false;
        bool isItalic = false;
        bool isUnderlined = false;
        bool isStruckThrough = false;
        bool isSelected = false;
        bool isWide = false;
        bool operator==(const Cell&) const = default;
    };

    enum class CursorStyle { bar, block, hollowBlock, underline };

    struct Cursor {
        int column = 0;
        int row = 0; // viewport row
        CursorStyle style = CursorStyle::block;
        bool operator==(const Cursor&) const = default;
    };

    struct Scrollbar {
        int64_t total = 0;
        int64_t offset = 0;
        int64_t length = 0;
        bool operator==(const Scrollbar&) const = default;
    };

    struct BlockPlacement {
        Block block;
        std::pair<int64_t, int64_t> rows; // closed range of viewport rows; may reach outside the viewport
        int64_t commandRow = 0;
        bool operator==(const BlockPlacement&) const = default;
    };

    struct PromptPlacement {
        int id = 0;
        int64_t row = 0;
        std::string directory;
        std::optional<Block> lastBlock;
        bool operator==(const PromptPlacement&) const = default;
    };

    struct SearchMatchPlacement {
        int64_t row = 0;
        std::pair<int, int> columns; // closed range
        bool isSelected = false;
        bool operator==(const SearchMatchPlacement&) const = default;
    };

    int columns = 0;
    int rows = 0;
    FrameColor background{};
    FrameColor cursorColor{};
    std::optional<Cursor> cursor;
    Scrollbar scrollbar;
    std::map<int, std::vector<Cell>> changedRows;
    std::vector<BlockPlacement> blocks;
    std::optional<PromptPlacement> prompt;
    bool isCommandRunning = false;
    bool isReadingPassword = false;
    std::optional<SearchResult> search;
    std::vector<SearchMatchPlacement> searchMatches;
    int64_t bytesRead = 0;
    // The shell has printed its first prompt whole (a shell that marks no prompts: its first
    // output), has ended, or was waited for long enough: the screen is the one it starts with.
    bool hasPrompted = false;
};

} // namespace korvel
