/*
 * Derives the texts a tab shows from its file, host, folder and running command, and splits paths
 * and command lines to do so. A typed command line goes through splitCommandLine into words,
 * commandTitle peels off wrappers such as sudo, and firstPlainArgument picks the word shown beside
 * the program. Character tests work on decoded code points, so accented letters and Unicode spaces
 * count. Git results are matched against the tab's present folder before they are used.
 */
#include "Vexo/Workspace/Tab.h"

#include "Platform/Text/Text.h"

#include <utf8proc.h>

#include <array>
#include <string_view>

namespace korvel {

namespace {

constexpr std::array<std::string_view, 7> wrappers{"env", "exec", "nohup", "npx", "bunx", "sudo", "time"};
constexpr std::array<std::string_view, 6> interpreters{"bash", "node", "perl", "ruby", "sh", "zsh"};
constexpr std::array<std::string_view, 4> packageRunners{"bun", "npm", "pnpm", "yarn"};

template<size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view word)
{
    for (auto item : set) {
        if (item == word) return true;
    }
    return false;
}

// Decodes one code point at offset; -1 for an invalid sequence (then one byte is consumed).
utf8proc_int32_t codePointAt(std::string_view text, size_t& offset)
{
    utf8proc_int32_t code = -1;
    auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                   utf8proc_ssize_t(text.size() - offset), &code);
    offset += length > 0 ? size_t(length) : 1;
    return length > 0 ? code : -1;
}

bool isNumber(utf8proc_int32_t code)
{
    auto category = utf8proc_category(code);
    return category == UTF8PROC_CATEGORY_ND || category == UTF8PROC_CATEGORY_NL || category == UTF8PROC_CATEGORY_NO;
}

// Combining marks count as letters, so a name written with decomposed accents still passes
// isAssignment.
bool isLetterOrNumber(utf8proc_int32_t code)
{
    if (code < 0) return false;
    auto category = utf8proc_category(code);
    switch (category) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT: case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
        return true;
    default: return isNumber(code);
    }
}

bool isWhitespace(utf8proc_int32_t code)
{
    // The control characters and the line and paragraph separators are listed by hand because they
    // lie outside the ZS category tested below.
    if (code == ' ' || (code >= 0x09 && code <= 0x0D) || code == 0x85 || code == 0xA0 || code == 0x2028
        || code == 0x2029) {
        return true;
    }
    return code > 0 && utf8proc_category(code) == UTF8PROC_CATEGORY_ZS;
}

// Keeps the last component that is not empty: "/usr/bin/node" gives "node" and "dist/" gives
// "dist". A word of slashes alone has none and comes back whole.
std::string baseName(std::string_view word)
{
    std::string_view last;
    size_t start = 0;
    while (start <= word.size()) {
        auto end = word.find('/', start);
        if (end == std::string_view::npos) end = word.size();
        if (end > start) last = word.substr(start, end - start);
        start = end + 1;
    }
    return std::string(last.empty() ? word : last);
}

bool isAssignment(std::string_view word)
{
    auto equals = word.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    size_t offset = 0;
    while (offset < equals) {
        auto code = codePointAt(word, offset);
        // Rejects options and paths that contain an equals sign: "--port=80" fails at its first
        // hyphen, while "PORT=80" passes. Invalid bytes decode to -1 and fail too.
        if (code != '_' && !isLetterOrNumber(code)) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    // Trimming works on whole code points from both ends.
    size_t start = 0;
    while (start < text.size()) {
        size_t next = start;
        if (!isWhitespace(codePointAt(text, next))) break;
        start = next;
    }
    size_t end = text.size();
    while (end > start) {
        // Steps back over UTF-8 continuation bytes to the lead byte, since decoding from the
        // middle of a character would fail. For an em space (E2 80 83), begin moves from 83 to E2.
        size_t begin = end - 1;
        while (begin > start && (uint8_t(text[begin]) & 0xC0) == 0x80) --begin;
        size_t probe = begin;
        if (!isWhitespace(codePointAt(text, probe))) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

} // namespace

std::string abbreviatingHome(std::string_view path, std::string_view home)
{
    if (path == home) return "~";
    // The slash after the prefix keeps siblings apart: with home "/home/me", the path
    // "/home/me2/x" stays unchanged.
    if (!home.empty() && path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
        return "~" + std::string(path.substr(home.size()));
    }
    return std::string(path);
}

std::string lastPathComponent(std::string_view path)
{
    // Trailing slashes are ignored, so "/a/b/" gives "b". A path that is empty or all slashes is
    // returned as it is.
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return std::string(path);
    auto trimmedPath = path.substr(0, end + 1);
    auto slash = trimmedPath.rfind('/');
    auto component = slash == std::string_view::npos ? trimmedPath : trimmedPath.substr(slash + 1);
    return std::string(component.empty() ? path : component);
}

std::string parentPath(std::string_view path)
{
    // "/a/b/" gives "/a", "/a" gives "/", and a bare "notes.txt" gives ".". An empty path is
    // treated like the root.
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return "/";
    auto slash = path.substr(0, end + 1).rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// Gives the root only while the directory is the root or lies inside it. A root equal to home is
// ignored, so folders below home keep their own names as titles.
std::optional<std::string> Tab::enclosingRoot(std::string_view home) const
{
    if (!root || !directory || *root == home) return std::nullopt;
    if (*directory == *root) return root;
    // The closing slash stops "/w/app" from enclosing "/w/app2"; a root that already ends in one,
    // such as "/", must not get a second.
    std::string prefix = root->ends_with('/') ? *root : *root + "/";
    if (directory->starts_with(prefix)) return root;
    return std::nullopt;
}

std::string Tab::defaultTitle(std::string_view fallback, std::string_view home) const
{
    if (filePath) return lastPathComponent(*filePath);
    if (host) return host->hostName();
    if (directory) {
        if (*directory == home) return "~";
        // Inside a root the title stays that of the root: with root "/w/app", the directory
        // "/w/app/src" gives "app".
        auto folder = enclosingRoot(home).value_or(*directory);
        return lastPathComponent(folder);
    }
    return std::string(fallback);
}

void Tab::rename(std::string_view typed, std::string_view fallback, std::string_view home)
{
    auto text = std::string(trimmed(typed));
    // The comparison uses the default title of this moment, so a text that clears the name in one
    // folder can be kept as a name in another.
    if (text.empty() || text == defaultTitle(fallback, home)) {
        name.reset();
    } else {
        name = std::move(text);
    }
}

std::optional<std::string> Tab::programTitle(std::string_view shellName) const
{
    // For a remote tab the title comes from the shell alone; program, commandLine and arguments
    // are not consulted.
    if (host) {
        if (shellTitle && !shellTitle->empty()) return shellTitle;
        return std::nullopt;
    }
    if (!program || program->empty() || *program == shellName) return std::nullopt;
    // The typed line is tried first and needs splitting; arguments are already separate words. The
    // bare program name remains when neither yields a title.
    if (commandLine) {
        if (auto title = commandTitle(splitCommandLine(*commandLine))) return title;
    }
    if (arguments) {
        if (auto title = commandTitle(*arguments)) return title;
    }
    return program;
}

Tab Tab::fileTab(const std::string& path, const Tab* beside)
{
    Tab tab;
    tab.filePath = path;
    tab.directory = beside && beside->directory ? *beside->directory : parentPath(path);
    // The git results are not copied, so gitPanelContents reports reading until gitPanelFolder is
    // set to the file's folder.
    if (beside) {
        tab.sidebar = beside->sidebar;
        tab.gitPanel = beside->gitPanel;
        tab.fileTree = beside->fileTree;
    }
    return tab;
}

std::optional<std::string> Tab::panelFolder() const
{
    if (filePath) return parentPath(*filePath);
    return directory;
}

GitPanel::Contents Tab::gitPanelContents() const
{
    if (host) return GitPanel::Contents::remoteTab;
    auto folder = panelFolder();
    // Results read for another folder count as still being read, so a change of directory does not
    // show the previous folder's repository.
    if (!folder || !gitPanelFolder || *gitPanelFolder != *folder) return GitPanel::Contents::reading;
    return gitRepository ? GitPanel::Contents::repository : GitPanel::Contents::notRepository;
}

std::optional<std::string> Tab::gitPanelSubtitle(std::string_view home) const
{
    if (host) return std::nullopt;
    auto folder = panelFolder();
    if (!folder) return std::nullopt;
    // Contents::repository is returned only when gitRepository holds a value, which the
    // dereferences below rely on.
    if (gitPanelContents() == GitPanel::Contents::repository) {
        if (gitPanel.pane == GitPane::commits) return gitRepository->branch;
        return abbreviatingHome(gitRepository->root, home);
    }
    return abbreviatingHome(*folder, home);
}

std::optional<std::string> commandTitle(const std::vector<std::string>& words)
{
    if (words.empty()) return std::nullopt;
    const size_t count = words.size();
    size_t i = 0;
    // Each round drops one assignment or wrapper with its options, or returns. For "sudo -E npm
    // run dev" the first round skips "sudo" and "-E"; the second finds npm, drops "run" and
    // returns "npm dev". The index is below count at the top of each round because the end of the
    // loop checks it.
    while (true) {
        bool moved = false;
        if (isAssignment(words[i])) {
            i += 1;
            moved = true;
        } else {
            auto base = baseName(words[i]);
            size_t skip = 0;
            if (contains(wrappers, base) || contains(interpreters, base) || base.starts_with("python")) {
                skip = 1;
            } else if (base == "uv" && i + 1 < count && words[i + 1] == "run") {
                skip = 2;
            }
            if (skip == 0) {
                std::vector<std::string> rest(words.begin() + std::ptrdiff_t(i) + 1, words.end());
                if (contains(packageRunners, base) && !rest.empty() && rest.front() == "run") {
                    rest.erase(rest.begin());
                }
                if (auto argument = firstPlainArgument(rest)) return base + " " + baseName(*argument);
                return base;
            }
            i += skip;
            while (i < count && words[i].starts_with("-")) ++i;
            moved = true;
        }
        if (moved) {
            // Nothing followed the wrappers, as in a plain "python3", so the first word itself
            // becomes the title.
            if (i >= count) return baseName(words[0]);
            // A word with a space is taken as a whole command line, as in bash -c "npm run dev",
            // and is split and titled from its start.
            if (words[i].find(' ') != std::string::npos) return commandTitle(splitCommandLine(words[i]));
        }
    }
}

std::vector<std::string> splitCommandLine(std::string_view line)
{
    std::vector<std::string> words;
    std::string current;
    bool escaped = false;
    char quote = 0; // the open quote, 0 outside quotes
    for (auto grapheme : text::graphemes(line)) {
        size_t offset = 0;
        // Only the first code point decides whether a grapheme is a space, which also covers a
        // carriage return and line feed joined in one grapheme.
        auto first = codePointAt(grapheme, offset);
        if (escaped) {
            current += grapheme;
            escaped = false;
        } else if (grapheme == "\\") {
            // Inside single quotes a backslash is ordinary text. Elsewhere it is dropped and the
            // next grapheme is taken literally, even a quote or a space.
            if (quote == '\'') current += grapheme;
            else escaped = true;
        } else if (quote) {
            if (grapheme.size() == 1 && grapheme[0] == quote) quote = 0;
            else current += grapheme;
        } else if (grapheme == "'" || grapheme == "\"") {
            quote = grapheme[0];
        } else if (grapheme == "|" || grapheme == ";") {
            break;
        } else if (grapheme == "&" && !(!current.empty() && (current.back() == '>' || current.back() == '<'))) {
            // An & directly after > or < is part of a redirection and does not end the line: "make
            // 2>&1 | tee log" gives "make" and "2>&1", then stops at the pipe.
            break;
        } else if (isWhitespace(first)) {
            words.push_back(std::exchange(current, {}));
        } else {
            current += grapheme;
        }
    }
    words.push_back(std::move(current));
    // Runs of spaces push empty words, which go here; an empty quoted argument goes with them.
    std::erase_if(words, [](const std::string& word) { return word.empty(); });
    return words;
}

std::optional<std::string> firstPlainArgument(const std::vector<std::string>& words)
{
    bool skipNext = false;
    for (const auto& word : words) {
        // Leading digits are removed only to recognise a redirection such as "2>"; a plain "8080"
        // is still returned whole.
        std::string_view stripped = word;
        while (!stripped.empty()) {
            size_t offset = 0;
            auto code = codePointAt(stripped, offset);
            if (code < 0 || !isNumber(code)) break;
            stripped.remove_prefix(offset);
        }
        if (skipNext) {
            skipNext = false;
            continue;
        }
        if (stripped.starts_with('<') || stripped.starts_with('>')) {
            // With the target attached, as in "2>err.log", only this word is skipped. When nothing
            // follows the operator, the next word is the target and is skipped as well. The min
            // turns a search without a match into an empty rest.
            auto rest = stripped.substr(std::min(stripped.find_first_not_of("<>&"), stripped.size()));
            if (rest.empty()) skipNext = true;
            continue;
        }
        if (!word.starts_with('-')) return word;
    }
    return std::nullopt;
}

} // namespace korvel
