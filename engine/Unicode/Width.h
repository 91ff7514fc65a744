#pragma once

// One width rule for the grid and everything that measures text the way the grid lays it out.
// Depends on the standard library and utf8proc only.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt {

// Columns one code point takes on its own: 0 for C0/C1 controls, combining marks, format and other
// zero-width characters (the soft hyphen excepted: it shows as a hyphen) and Hangul medial vowels and
// final consonants; 2 for East Asian Wide/Fullwidth (unassigned CJK-plane code points included) and
// default-emoji-presentation characters; 1 otherwise (East Asian Ambiguous is narrow). Table lookup, safe for any value including
// surrogates and values above U+10FFFF (those are 1: they print as U+FFFD).
int codepointWidth(char32_t codepoint) noexcept;

// The same width, and in the same lookup how the code point takes part in cluster boundaries:
// `joinsBefore` when it may join the cluster before it (marks, joiners, selectors, modifiers, jamo,
// regional indicators), `pullsAfter` when it may pull the next code point into its own cluster
// (Prepend characters, ZWJ, the viramas that link Indic conjuncts, Hangul leading jamo). A code point
// that does not join after one that does not pull always starts a new cluster, so the print path
// skips segmentation. (Precomposed Hangul syllables join only after a leading jamo, which pulls
// them, so they are not marked as joining.)
int codepointWidth(char32_t codepoint, bool& joinsBefore, bool& pullsAfter) noexcept;

// What the print path asks of one code point, in one lookup: its width (bits 0-1, as
// codepointWidth), whether it may join the cluster before it (bit 2) and whether it may pull the
// next code point into its own cluster (bit 3), as the three-argument codepointWidth reports.
namespace codepointInfo {
inline constexpr std::uint8_t widthMask = 3;
inline constexpr std::uint8_t joinsBefore = 4;
inline constexpr std::uint8_t pullsAfter = 8;
} // namespace codepointInfo

// A table of that information and of the boundary classes the segmenter needs, for the first four
// planes (every other code point but the tag/selector block is narrow and plain). Blocks of 256 code
// points are filled from utf8proc on first use, so a terminal that shows a few scripts never pays
// for the rest; safe to use from several threads. Inline so the print loop's lookup is a few loads.
class CodepointTable {
public:
    static constexpr char32_t tableEnd = 0x40000;
    static constexpr std::size_t blockSize = 256;

    std::uint8_t info(char32_t cp) const noexcept
    {
        if (cp < tableEnd) {
            ensureBlock(cp);
            return (info_[cp / 2] >> ((cp & 1) * 4)) & 15;
        }
        // Tags, variation selectors supplement and the default-ignorable rest of their block.
        if (cp >= 0xE0000 && cp <= 0xE0FFF)
            return codepointInfo::joinsBefore;
        return 1;
    }

    // The grapheme cluster boundary class, in utf8proc's numbering, of a code point up to U+10FFFF.
    int boundClass(char32_t cp) const noexcept
    {
        if (cp < tableEnd) {
            ensureBlock(cp);
            return boundClass_[cp];
        }
        return boundClassBeyondTable(cp);
    }

private:
    void ensureBlock(char32_t cp) const noexcept
    {
        if (!built_[cp / blockSize].load(std::memory_order_acquire)) [[unlikely]]
            build(cp / blockSize);
    }
    void build(std::size_t block) const noexcept;
    static int boundClassBeyondTable(char32_t cp) noexcept;

    mutable std::array<std::atomic<bool>, tableEnd / blockSize> built_{};
    mutable std::array<std::uint8_t, tableEnd / 2> info_{}; // a nibble per code point
    mutable std::array<std::uint8_t, tableEnd> boundClass_{};
};

inline const CodepointTable& codepointTable() noexcept
{
    static CodepointTable table;
    return table;
}

// Columns one grapheme cluster takes (0, 1 or 2). The cluster's first non-zero-width code point sets
// the base width, then:
//   - VS16 (U+FE0F) after an emoji turns it wide, VS15 (U+FE0E) turns it narrow;
//   - a ZWJ sequence takes the width of its first base (emoji ZWJ sequences are therefore 2);
//   - a pair of regional indicators (a flag) is 2; a lone regional indicator is 1, because without
//     its partner no font draws a flag and terminals show the letter-like symbol narrow;
//   - Hangul L+V(+T) jamo sequences are 2 (one syllable block), whatever jamo follow;
//   - an emoji modifier (skin tone) makes its pictograph wide, as VS16 does;
//   - combining marks and zero-width characters inside a cluster add nothing.
// An empty cluster or one of only zero-width code points is 0.
int graphemeWidth(std::u32string_view cluster) noexcept;
// Same for the cluster of just `first` and `second`, for a caller that holds no cluster to read.
int graphemeWidth(char32_t first, char32_t second) noexcept;
// Same for a UTF-8 encoded cluster; invalid bytes count as U+FFFD.
int graphemeWidth(std::string_view utf8Cluster) noexcept;

// True when a cluster boundary lies between `previous` and `next`. `state` carries what earlier code
// points of the cluster decided (regional-indicator parity, emoji ZWJ sequences); start it at 0 for
// each new stream and keep passing the same variable.
bool isGraphemeBreak(char32_t previous, char32_t next, std::int32_t& state) noexcept;

// Incremental segmenter for the print path: feed code points in order, learn whether each one
// begins a new cluster. Decides exactly as isGraphemeBreak does, from a table of the boundary
// classes rather than a library call per pair.
class GraphemeBreaker {
public:
    // True when `next` starts a new cluster (always true for the first code point after reset()).
    // Inline: every mark and joiner the print path takes asks it.
    [[gnu::always_inline]] bool startsCluster(char32_t next) noexcept
    {
        if (!hasPrevious_ || previous_ > 0x10FFFF || next > 0x10FFFF) [[unlikely]]
            return startsClusterSlow(next);
        const CodepointTable& table = codepointTable();
        // The previous code point's own class counts only when nothing carried over. Both answers
        // come from tables: scripts, marks and emoji follow one another with no pattern to predict.
        const int own = table.boundClass(previous_);
        const auto left = static_cast<std::size_t>(state_ == 0 ? own : state_);
        const auto tbc = static_cast<std::size_t>(table.boundClass(next));
        const bool starts = !((joinTable_[left] >> tbc) & 1);
        state_ = stateTable_[left][tbc];
        previous_ = next;
        return starts;
    }
    void reset() noexcept
    {
        previous_ = 0;
        state_ = 0;
        hasPrevious_ = false;
    }
    // Same as reset() followed by startsCluster(first), for a code point known to start a cluster.
    void restart(char32_t first) noexcept
    {
        previous_ = first;
        state_ = 0;
        hasPrevious_ = true;
    }

    // utf8proc's boundary classes, UTF8PROC_BOUNDCLASS_START (0) to UTF8PROC_BOUNDCLASS_E_ZWG.
    static constexpr std::size_t boundClassCount = 21;

private:
    bool startsClusterSlow(char32_t next) noexcept;

    // Bit `next` of row `left`: no break between the two classes; and the class the rules see for
    // the code point after.
    static const std::array<std::uint32_t, boundClassCount> joinTable_;
    static const std::array<std::array<std::uint8_t, boundClassCount>, boundClassCount> stateTable_;

    char32_t previous_ = 0;
    std::int32_t state_ = 0;
    bool hasPrevious_ = false;
};

// True for code points that can never join a preceding cluster and never start a wide one, so the
// print path may skip segmentation for them (printable ASCII).
constexpr bool isSimpleNarrow(char32_t codepoint) noexcept
{
    return codepoint >= 0x20 && codepoint < 0x7F;
}

// Code points that can extend the cluster before them (combining marks, joiners, selectors,
// modifiers, Hangul jamo and syllables, spacing marks, regional indicators). A cheap pre-check for
// printable code points: false means `codepoint` starts a new cluster unless the previous code point
// was a Prepend character or a ZWJ (after which a pictograph joins). Controls are not covered.
bool mayExtendCluster(char32_t codepoint) noexcept;

} // namespace vt
