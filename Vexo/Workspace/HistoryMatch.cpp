/*
 * Ranks the commands of the history against a typed query. The query is split at white space into
 * folded tokens, each token is sought in the folded text of a command, and a command missing any
 * token is dropped. The scores of the tokens add up to the rank, and the offsets found are merged
 * for the result. A caller can hand the indices matched by one search to the next, once `narrows`
 * has said that the longer query allows it.
 */
#include "Vexo/Workspace/HistoryMatch.h"

#include "Platform/Text/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>

namespace korvel {

bool HistoryMatch::isWordCharacter(char16_t unit) {
    // Half of a surrogate pair cannot be classified alone, so it counts as a word character: "ls"
    // right after U+1F600 scores 2, as if inside a word.
    if (unit >= 0xD800 && unit <= 0xDFFF) return true;
    const UChar32 c = unit;
    // An underscore is neither alphabetic nor numeric and therefore ends a word: "git" in "my_git"
    // scores as a whole word.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

namespace {

std::vector<std::u16string> queryTokens(std::string_view query) {
    std::vector<std::u16string> tokens;
    std::u16string current;
    forEachScalar(query, [&](UChar32 c) {
        if (u_isUWhiteSpace(c)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next
            // token.
            current.clear();
            return true;
        }
        // Has to lower the same letters as `foldedUtf16`, or a query with capitals would not find
        // its commands.
        if (c >= 'A' && c <= 'Z') c += 32;
        if (c <= 0xFFFF) {
            current.push_back(static_cast<char16_t>(c));
        } else {
            current.push_back(static_cast<char16_t>(U16_LEAD(c)));
            current.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
        return true;
    });
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// The best-scoring contiguous occurrence: the first one, replaced only by a strictly better one.
int contiguousMatch(std::u16string_view token, std::u16string_view text, size_t& start) {
    const size_t m = token.size();
    const size_t n = text.size();
    if (m > n) return 0;
    int best = 0;
    for (size_t p = text.find(token); p != std::u16string_view::npos; p = text.find(token, p + 1)) {
        const bool before = p == 0 || !HistoryMatch::isWordCharacter(text[p - 1]);
        if (!before) {
            // A hit inside a word only counts while nothing else is found. For "git" in "legit
            // git", offset 2 scores 2, then offset 6 scores 4 and replaces it.
            if (best == 0) {
                best = 2;
                start = p;
            }
            continue;
        }
        const bool after = p + m == n || !HistoryMatch::isWordCharacter(text[p + m]);
        const int score = after ? 4 : 3;
        if (score > best) {
            best = score;
            start = p;
            if (score == 4) break;
        }
    }
    return best;
}

bool matchCommand(const std::vector<std::u16string>& tokens, std::u16string_view text, std::vector<int>& offsets, int& total) {
    offsets.clear();
    total = 0;
    for (const auto& token : tokens) {
        size_t start = 0;
        if (const int score = contiguousMatch(token, text, start)) {
            for (size_t k = 0; k < token.size(); ++k) offsets.push_back(static_cast<int>(start + k));
            total += score;
            continue;
        }
        // Takes the earliest unit each time, which finds a subsequence whenever there is one:
        // "gco" in "git checkout" gives 0, 4 and 9.
        size_t position = 0;
        for (const char16_t unit : token) {
            const size_t found = text.find(unit, position);
            // `offsets` and `total` are left half filled here, so they mean something only after
            // true.
            if (found == std::u16string_view::npos) return false;
            offsets.push_back(static_cast<int>(found));
            position = found + 1;
        }
        total += 1;
    }
    // Each token starts again from the beginning, so tokens can share units: "git gi" on "git"
    // collects 0 1 2 0 1, which becomes 0 1 2.
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return true;
}

} // namespace

std::vector<HistoryMatch> HistoryMatch::search(std::string_view query, const HistoryCommands& commands) {
    return search(query, commands, nullptr, nullptr);
}

bool HistoryMatch::operator==(const HistoryMatch& other) const {
    if (offsets != other.offsets) return false;
    // The same pointer, or null on both sides, settles it without comparing the texts.
    if (command == other.command) return true;
    return command && other.command && *command == *other.command;
}

bool HistoryMatch::narrows(std::string_view previous, std::string_view query) {
    // A prefix ending inside a character would have folded differently.
    return query.starts_with(previous) && text::isValidUtf8(previous) && !queryTokens(previous).empty();
}

std::vector<HistoryMatch> HistoryMatch::search(std::string_view query, const HistoryCommands& list,
                                               const std::vector<uint32_t>* within, std::vector<uint32_t>* matched) {
    const auto tokens = queryTokens(query);
    const std::vector<HistoryCommand>& commands = list.items();
    // Each match shares the list's ownership and points at its command.
    const auto refer = [&](size_t i) { return std::shared_ptr<const HistoryCommand>(list.storage(), &commands[i]); };
    std::vector<HistoryMatch> result;
    // `matched` is emptied before `within` is read, so the two must be different vectors.
    if (matched) matched->clear();
    const size_t candidates = within ? within->size() : commands.size();
    // Indices from `within` are not checked against the list; they must come from a search of the
    // same commands.
    const auto candidate = [&](size_t k) { return within ? static_cast<size_t>((*within)[k]) : k; };
    if (tokens.empty()) {
        result.reserve(candidates);
        for (size_t k = 0; k < candidates; ++k) {
            result.push_back({refer(candidate(k)), {}});
            if (matched) matched->push_back(static_cast<uint32_t>(candidate(k)));
        }
        return result;
    }
    struct Ranked {
        size_t index;
        int score;
        std::vector<int> offsets;
    };
    std::vector<Ranked> ranked;
    std::vector<int> offsets;
    for (size_t k = 0; k < candidates; ++k) {
        const size_t i = candidate(k);
        int score = 0;
        if (matchCommand(tokens, commands[i].foldedText, offsets, score)) {
            ranked.push_back({i, score, offsets});
            // Recorded before the ranking, so the indices stay in history order for the next
            // search.
            if (matched) matched->push_back(static_cast<uint32_t>(i));
        }
    }
    // Stable: equal scores keep the history order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
    result.reserve(ranked.size());
    for (auto& entry : ranked) result.push_back({refer(entry.index), std::move(entry.offsets)});
    return result;
}

} // namespace korvel
