#include "engine/Unicode/Width.h"

#include <utf8proc.h>

#include <array>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vt {
namespace {

constexpr char32_t maxCodepoint = 0x10FFFF;
constexpr char32_t variationSelector15 = 0xFE0E;
constexpr char32_t variationSelector16 = 0xFE0F;
constexpr char32_t zeroWidthJoiner = 0x200D;

bool isRegionalIndicator(char32_t cp) noexcept
{
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

bool isEmojiModifier(char32_t cp) noexcept
{
    return cp >= 0x1F3FB && cp <= 0x1F3FF;
}

// Hangul medial vowels and final consonants: they only ever complete a syllable block.
bool isHangulVowelOrFinal(char32_t cp) noexcept
{
    return (cp >= 0x1160 && cp <= 0x11FF) || (cp >= 0xD7B0 && cp <= 0xD7FF);
}

// Bases that a variation selector switches between text and emoji presentation: pictographs and the
// keycap bases.
bool takesEmojiVariation(char32_t cp) noexcept
{
    if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'))
        return true;
    if (cp < CodepointTable::tableEnd)
        return codepointTable().boundClass(cp) == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
    if (cp > maxCodepoint)
        return false;
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass ==
        UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

int computeWidth(char32_t cp, const utf8proc_property_t* property) noexcept
{
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
        return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 1; // shown as U+FFFD
    if (isHangulVowelOrFinal(cp))
        return 0;
    // Unassigned code points of the CJK planes are wide by default.
    if (cp >= 0x20000 && cp <= 0x3FFFD)
        return (cp & 0xFFFE) == 0xFFFE ? 1 : 2;
    const int width = property->charwidth;
    return width < 0 ? 0 : (width > 2 ? 2 : width);
}

// How a code point takes part in cluster boundaries, as far as the print path cares: bit 0, it may
// join the cluster before it; bit 1, it may pull the code point after it into its own cluster
// (Prepend, ZWJ before a pictograph, and the viramas that link Indic conjuncts). A code point with
// neither bit after one without bit 1 always starts a new cluster.
enum ClusterClass : std::uint8_t {
    plainClass = 0,
    extendsClass = 1,
    pullsClass = 2,
};

std::uint8_t computeClusterClass(char32_t cp, const utf8proc_property_t* property) noexcept
{
    if (cp < 0x300 || cp > maxCodepoint)
        return plainClass;
    switch (cp) {
    case 0x094D: case 0x09CD: case 0x0ACD: case 0x0B4D: case 0x0C4D: case 0x0D4D:
        return extendsClass | pullsClass;
    default:
        break;
    }
    switch (property->boundclass) {
    case UTF8PROC_BOUNDCLASS_ZWJ:
    case UTF8PROC_BOUNDCLASS_E_ZWG:
        return extendsClass | pullsClass;
    case UTF8PROC_BOUNDCLASS_L:
        // A leading jamo pulls in the vowel or the precomposed syllable after it, so syllables
        // (the bulk of Korean text) need not be marked as joining.
        return extendsClass | pullsClass;
    case UTF8PROC_BOUNDCLASS_LV:
    case UTF8PROC_BOUNDCLASS_LVT:
        return plainClass;
    case UTF8PROC_BOUNDCLASS_EXTEND:
    case UTF8PROC_BOUNDCLASS_SPACINGMARK:
    case UTF8PROC_BOUNDCLASS_V:
    case UTF8PROC_BOUNDCLASS_T:
    case UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR:
    case UTF8PROC_BOUNDCLASS_E_BASE:
    case UTF8PROC_BOUNDCLASS_E_MODIFIER:
    case UTF8PROC_BOUNDCLASS_GLUE_AFTER_ZWJ:
    case UTF8PROC_BOUNDCLASS_E_BASE_GAZ:
        return extendsClass;
    case UTF8PROC_BOUNDCLASS_PREPEND:
        return pullsClass;
    default:
        return plainClass;
    }
}

// Decodes one code point from UTF-8, advancing `at`; malformed input yields U+FFFD and consumes
// the longest invalid prefix (at least one byte).
char32_t decodeUtf8(std::string_view text, std::size_t& at) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        ++at;
        return 0xFFFD;
    }
    ++at;
    for (int i = 1; i < length; ++i) {
        if (at >= text.size())
            return 0xFFFD;
        const unsigned char next = byte(at);
        if (next < low || next > high)
            return 0xFFFD;
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (next & 0x3F);
        ++at;
    }
    return cp;
}

} // namespace

void CodepointTable::build(std::size_t block) const noexcept
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (built_[block].load(std::memory_order_relaxed))
        return;
    const char32_t start = static_cast<char32_t>(block * blockSize);
    for (char32_t cp = start; cp < start + blockSize; ++cp) {
        const auto* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
        const int width = computeWidth(cp, property);
        const std::uint8_t kind = computeClusterClass(cp, property);
        const auto info = static_cast<std::uint8_t>(width | ((kind & extendsClass) ? codepointInfo::joinsBefore : 0)
            | ((kind & pullsClass) ? codepointInfo::pullsAfter : 0));
        info_[cp / 2] |= static_cast<std::uint8_t>(info << ((cp & 1) * 4));
        boundClass_[cp] = static_cast<std::uint8_t>(property->boundclass);
    }
    built_[block].store(true, std::memory_order_release);
}

int CodepointTable::boundClassBeyondTable(char32_t cp) noexcept
{
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass;
}

int codepointWidth(char32_t codepoint) noexcept
{
    if (isSimpleNarrow(codepoint))
        return 1;
    return codepointTable().info(codepoint) & codepointInfo::widthMask;
}

int codepointWidth(char32_t codepoint, bool& joinsBefore, bool& pullsAfter) noexcept
{
    if (isSimpleNarrow(codepoint)) {
        joinsBefore = false;
        pullsAfter = false;
        return 1;
    }
    const std::uint8_t info = codepointTable().info(codepoint);
    joinsBefore = (info & codepointInfo::joinsBefore) != 0;
    pullsAfter = (info & codepointInfo::pullsAfter) != 0;
    return info & codepointInfo::widthMask;
}

int graphemeWidth(std::u32string_view cluster) noexcept
{
    std::size_t i = 0;
    // Leading zero-width code points (a stray mark, Prepend characters) do not set the width.
    int width = 0;
    for (; i < cluster.size(); ++i) {
        width = codepointWidth(cluster[i]);
        if (width > 0)
            break;
    }
    if (i == cluster.size())
        return 0;
    const char32_t base = cluster[i++];
    if (isRegionalIndicator(base))
        return i < cluster.size() && isRegionalIndicator(cluster[i]) ? 2 : 1;
    // Only the selectors that directly follow the base (before any joiner) choose its presentation;
    // whatever a ZWJ joins on takes no extra room.
    for (; i < cluster.size(); ++i) {
        const char32_t cp = cluster[i];
        if (cp == zeroWidthJoiner)
            break;
        if (cp == variationSelector16 && takesEmojiVariation(base))
            width = 2;
        else if (isEmojiModifier(cp) && takesEmojiVariation(base))
            width = 2; // a skin tone asks for emoji presentation of a text-default base too
        else if (cp == variationSelector15 && takesEmojiVariation(base))
            width = 1;
    }
    return width;
}

int graphemeWidth(char32_t first, char32_t second) noexcept
{
    const char32_t both[] = {first, second};
    return graphemeWidth(std::u32string_view(both, 2));
}

int graphemeWidth(std::string_view utf8Cluster) noexcept
{
    // Clusters are short; decode into a small buffer and fall back to the heap for long ones.
    std::array<char32_t, 32> small;
    std::u32string large;
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < utf8Cluster.size()) {
        const char32_t cp = decodeUtf8(utf8Cluster, at);
        if (count < small.size()) {
            small[count++] = cp;
        } else {
            if (large.empty())
                large.assign(small.begin(), small.end());
            large.push_back(cp);
        }
    }
    if (!large.empty())
        return graphemeWidth(std::u32string_view(large));
    return graphemeWidth(std::u32string_view(small.data(), count));
}

bool isGraphemeBreak(char32_t previous, char32_t next, std::int32_t& state) noexcept
{
    if (previous > maxCodepoint || next > maxCodepoint)
        return true;
    return utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
        static_cast<utf8proc_int32_t>(next), &state);
}

namespace {

// Extended grapheme cluster rules between two boundary classes, before the state-carried rules.
constexpr bool simpleBreak(int left, int tbc)
{
    if (left == UTF8PROC_BOUNDCLASS_START)
        return true;
    if (left == UTF8PROC_BOUNDCLASS_CR && tbc == UTF8PROC_BOUNDCLASS_LF)
        return false;
    if (left >= UTF8PROC_BOUNDCLASS_CR && left <= UTF8PROC_BOUNDCLASS_CONTROL)
        return true;
    if (tbc >= UTF8PROC_BOUNDCLASS_CR && tbc <= UTF8PROC_BOUNDCLASS_CONTROL)
        return true;
    if (left == UTF8PROC_BOUNDCLASS_L
        && (tbc == UTF8PROC_BOUNDCLASS_L || tbc == UTF8PROC_BOUNDCLASS_V || tbc == UTF8PROC_BOUNDCLASS_LV || tbc == UTF8PROC_BOUNDCLASS_LVT))
        return false;
    if ((left == UTF8PROC_BOUNDCLASS_LV || left == UTF8PROC_BOUNDCLASS_V) && (tbc == UTF8PROC_BOUNDCLASS_V || tbc == UTF8PROC_BOUNDCLASS_T))
        return false;
    if ((left == UTF8PROC_BOUNDCLASS_LVT || left == UTF8PROC_BOUNDCLASS_T) && tbc == UTF8PROC_BOUNDCLASS_T)
        return false;
    if (tbc == UTF8PROC_BOUNDCLASS_EXTEND || tbc == UTF8PROC_BOUNDCLASS_ZWJ || tbc == UTF8PROC_BOUNDCLASS_SPACINGMARK
        || left == UTF8PROC_BOUNDCLASS_PREPEND)
        return false;
    if (left == UTF8PROC_BOUNDCLASS_E_ZWG && tbc == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC)
        return false; // an emoji ZWJ sequence goes on (the state says the ZWJ followed a pictograph)
    if (left == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR && tbc == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR)
        return false; // the second of a pair (the state ends the pair after it)
    return true;
}

constexpr int boundClassCount = UTF8PROC_BOUNDCLASS_E_ZWG + 1;
static_assert(boundClassCount == GraphemeBreaker::boundClassCount && UTF8PROC_BOUNDCLASS_START == 0);

// Bit `next` of row `left`: no break between the two classes.
constexpr std::array<std::uint32_t, boundClassCount> joinTable = [] {
    std::array<std::uint32_t, boundClassCount> table{};
    for (int left = 0; left < boundClassCount; ++left) {
        for (int next = 0; next < boundClassCount; ++next) {
            if (!simpleBreak(left, next))
                table[static_cast<std::size_t>(left)] |= std::uint32_t{1} << next;
        }
    }
    return table;
}();

// What the rules see for the code point after one of class `next` that followed `left`: emoji ZWJ
// sequences and regional-indicator pairs are recognised across calls through it.
constexpr std::uint8_t stateAfter(int left, int next)
{
    if (left == next && next == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR)
        return UTF8PROC_BOUNDCLASS_OTHER; // a pair is complete: the next indicator starts a new one
    if (left == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC) {
        if (next == UTF8PROC_BOUNDCLASS_EXTEND)
            return UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
        if (next == UTF8PROC_BOUNDCLASS_ZWJ)
            return UTF8PROC_BOUNDCLASS_E_ZWG;
    }
    return static_cast<std::uint8_t>(next);
}

constexpr std::array<std::array<std::uint8_t, boundClassCount>, boundClassCount> stateTable = [] {
    std::array<std::array<std::uint8_t, boundClassCount>, boundClassCount> table{};
    for (int left = 0; left < boundClassCount; ++left) {
        for (int next = 0; next < boundClassCount; ++next)
            table[static_cast<std::size_t>(left)][static_cast<std::size_t>(next)] = stateAfter(left, next);
    }
    return table;
}();

} // namespace

constexpr std::array<std::uint32_t, boundClassCount> GraphemeBreaker::joinTable_ = joinTable;
constexpr std::array<std::array<std::uint8_t, boundClassCount>, boundClassCount> GraphemeBreaker::stateTable_ = stateTable;

// What the inline step leaves: no code point before (a first one starts a cluster and carries
// nothing over), or one beyond Unicode on either side, which never joins.
bool GraphemeBreaker::startsClusterSlow(char32_t next) noexcept
{
    if (!hasPrevious_)
        state_ = 0;
    previous_ = next;
    hasPrevious_ = true;
    return true;
}

bool mayExtendCluster(char32_t codepoint) noexcept
{
    if (codepoint < 0x300)
        return false;
    if (codepoint >= CodepointTable::tableEnd)
        return (codepointTable().info(codepoint) & codepointInfo::joinsBefore) != 0;
    // Hangul syllables too, which the print path's table leaves to the jamo before them.
    const int boundClass = codepointTable().boundClass(codepoint);
    return boundClass == UTF8PROC_BOUNDCLASS_LV || boundClass == UTF8PROC_BOUNDCLASS_LVT
        || (codepointTable().info(codepoint) & codepointInfo::joinsBefore) != 0;
}

} // namespace vt
