#include "Platform/Files/MimeDatabase.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Paths/Paths.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvel {

struct MimeDatabase::Glob {
    int weight = 50;
    std::string type;
    std::string pattern; // lower-cased unless caseSensitive
    bool caseSensitive = false;
    bool isLiteral = false;
};

struct MimeDatabase::MagicRule {
    int indent = 0;
    size_t offset = 0;
    std::string value;
    std::string mask; // empty: no mask
    size_t range = 1;
};

struct MimeDatabase::MagicEntry {
    int priority = 50;
    std::string type;
    std::vector<MagicRule> rules;
};

namespace {

constexpr size_t headLimit = 16384;

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool ruleMatches(const MimeDatabase::MagicRule& rule, std::string_view head) {
    const size_t length = rule.value.size();
    for (size_t start = rule.offset; start < rule.offset + rule.range; ++start) {
        if (start + length > head.size()) return false;
        bool equal = true;
        for (size_t i = 0; i < length && equal; ++i) {
            auto byte = static_cast<unsigned char>(head[start + i]);
            auto want = static_cast<unsigned char>(rule.value[i]);
            if (!rule.mask.empty()) {
                const auto mask = static_cast<unsigned char>(rule.mask[i]);
                byte &= mask;
                want &= mask;
            }
            equal = byte == want;
        }
        if (equal) return true;
    }
    return false;
}

// Rules at one indent are alternatives; a rule matches with its deeper rules when it has none or
// one of them matches.
bool matchesFrom(const std::vector<MimeDatabase::MagicRule>& rules, size_t& index, int indent, std::string_view head) {
    bool any = false;
    while (index < rules.size() && rules[index].indent == indent) {
        const bool self = ruleMatches(rules[index], head);
        ++index;
        bool children = true;
        if (index < rules.size() && rules[index].indent > indent) {
            children = matchesFrom(rules, index, rules[index].indent, head);
        }
        any = any || (self && children);
    }
    return any;
}

bool looksLikeText(std::string_view head) {
    if (head.find('\0') != std::string_view::npos) return false;
    // A read that stopped inside a character still counts as text.
    for (size_t drop = 0; drop < 4 && drop <= head.size(); ++drop) {
        std::string_view part = head.substr(0, head.size() - drop);
        size_t i = 0;
        bool valid = true;
        while (i < part.size() && valid) {
            const auto b = static_cast<unsigned char>(part[i]);
            size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
            if (n == 0 || i + n > part.size()) {
                valid = false;
                break;
            }
            for (size_t k = 1; k < n; ++k) {
                if ((static_cast<unsigned char>(part[i + k]) & 0xC0) != 0x80) valid = false;
            }
            i += n;
        }
        if (valid) return true;
    }
    return false;
}

std::string decodeEntities(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            static const std::pair<std::string_view, char> entities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool done = false;
            for (auto [name, c] : entities) {
                if (text.substr(i).starts_with(name)) {
                    out.push_back(c);
                    i += name.size() - 1;
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string userLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

} // namespace

const MimeDatabase& MimeDatabase::shared() {
    static const MimeDatabase database = [] {
        std::vector<std::filesystem::path> folders;
        // Lower-priority folders first; later ones override.
        std::string dirs = std::getenv("XDG_DATA_DIRS") != nullptr && *std::getenv("XDG_DATA_DIRS") != '\0'
            ? std::getenv("XDG_DATA_DIRS")
            : "/usr/local/share:/usr/share";
        std::vector<std::filesystem::path> system;
        std::stringstream stream(dirs);
        for (std::string dir; std::getline(stream, dir, ':');) {
            if (!dir.empty()) system.emplace_back(std::filesystem::path(dir) / "mime");
        }
        std::reverse(system.begin(), system.end());
        folders = system;
        folders.push_back(paths::dataHome() / "mime");
        return MimeDatabase(std::move(folders));
    }();
    return database;
}

MimeDatabase::MimeDatabase(std::vector<std::filesystem::path> mimeFolders) : folders_(std::move(mimeFolders)) {
    load();
}

MimeDatabase::~MimeDatabase() = default;

void MimeDatabase::load() {
    for (const auto& folder : folders_) {
        std::ifstream globs(folder / "globs2");
        for (std::string line; std::getline(globs, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> fields;
            std::stringstream stream(line);
            for (std::string field; std::getline(stream, field, ':');) fields.push_back(field);
            if (fields.size() < 3) continue;
            Glob glob;
            glob.weight = std::atoi(fields[0].c_str());
            glob.type = fields[1];
            glob.caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
            glob.pattern = glob.caseSensitive ? fields[2] : asciiLower(fields[2]);
            glob.isLiteral = glob.pattern.find_first_of("*?[") == std::string::npos;
            globs_.push_back(std::move(glob));
        }

        std::ifstream aliases(folder / "aliases");
        for (std::string alias, target; aliases >> alias >> target;) aliases_[alias] = target;

        const std::string magic = readWhole(folder / "magic");
        if (!magic.starts_with(std::string_view("MIME-Magic\0\n", 12))) continue;
        size_t i = 12;
        MagicEntry* current = nullptr;
        auto skipLine = [&] {
            while (i < magic.size() && magic[i] != '\n') ++i;
            ++i;
        };
        while (i < magic.size()) {
            if (magic[i] == '[') {
                const auto close = magic.find("]\n", i);
                if (close == std::string::npos) break;
                const auto header = magic.substr(i + 1, close - i - 1);
                const auto colon = header.find(':');
                magic_.push_back(MagicEntry{std::atoi(header.c_str()), header.substr(colon + 1), {}});
                current = &magic_.back();
                i = close + 2;
                continue;
            }
            MagicRule rule;
            while (i < magic.size() && magic[i] >= '0' && magic[i] <= '9') rule.indent = rule.indent * 10 + (magic[i++] - '0');
            if (i >= magic.size() || magic[i] != '>') {
                skipLine();
                continue;
            }
            ++i;
            while (i < magic.size() && magic[i] >= '0' && magic[i] <= '9') rule.offset = rule.offset * 10 + static_cast<size_t>(magic[i++] - '0');
            if (i + 3 > magic.size() || magic[i] != '=') {
                skipLine();
                continue;
            }
            const size_t length = (static_cast<unsigned char>(magic[i + 1]) << 8) | static_cast<unsigned char>(magic[i + 2]);
            i += 3;
            if (i + length > magic.size()) break;
            rule.value = magic.substr(i, length);
            i += length;
            size_t wordSize = 1;
            while (i < magic.size() && magic[i] != '\n') {
                const char kind = magic[i++];
                if (kind == '&') {
                    if (i + length > magic.size()) break;
                    rule.mask = magic.substr(i, length);
                    i += length;
                } else if (kind == '~' || kind == '+') {
                    size_t number = 0;
                    while (i < magic.size() && magic[i] >= '0' && magic[i] <= '9') number = number * 10 + static_cast<size_t>(magic[i++] - '0');
                    if (kind == '~') wordSize = number; else rule.range = std::max<size_t>(1, number);
                } else {
                    // An unknown field: the rest of the line is not understood.
                    while (i < magic.size() && magic[i] != '\n') ++i;
                }
            }
            ++i;
            // Values are stored big-endian; words are compared in host order.
            if (wordSize > 1 && length % wordSize == 0) {
                for (size_t k = 0; k < length; k += wordSize) {
                    std::reverse(rule.value.begin() + static_cast<long>(k), rule.value.begin() + static_cast<long>(k + wordSize));
                    if (!rule.mask.empty()) {
                        std::reverse(rule.mask.begin() + static_cast<long>(k), rule.mask.begin() + static_cast<long>(k + wordSize));
                    }
                }
            }
            if (current != nullptr) current->rules.push_back(std::move(rule));
        }
    }
    std::stable_sort(magic_.begin(), magic_.end(), [](const auto& a, const auto& b) { return a.priority > b.priority; });
}

std::string MimeDatabase::canonical(const std::string& type) const {
    auto it = aliases_.find(type);
    return it == aliases_.end() ? type : it->second;
}

std::vector<std::string> MimeDatabase::typesByName(std::string_view fileName) const {
    const std::string lower = asciiLower(fileName);
    const std::string exact(fileName);
    int bestWeight = -1;
    size_t bestLength = 0;
    std::vector<std::string> best;
    for (const auto& glob : globs_) {
        const std::string& name = glob.caseSensitive ? exact : lower;
        const bool matches = glob.isLiteral ? name == glob.pattern : ::fnmatch(glob.pattern.c_str(), name.c_str(), 0) == 0;
        if (!matches) continue;
        // Literal names beat patterns; then the higher weight, then the longer pattern.
        const int weight = glob.weight + (glob.isLiteral ? 1000 : 0);
        if (weight > bestWeight || (weight == bestWeight && glob.pattern.size() > bestLength)) {
            bestWeight = weight;
            bestLength = glob.pattern.size();
            best.assign(1, canonical(glob.type));
        } else if (weight == bestWeight && glob.pattern.size() == bestLength
            && std::find(best.begin(), best.end(), canonical(glob.type)) == best.end()) {
            best.push_back(canonical(glob.type));
        }
    }
    return best;
}

std::string MimeDatabase::typeByContent(std::string_view head, const std::vector<std::string>& candidates) const {
    std::string found;
    for (const auto& entry : magic_) {
        size_t index = 0;
        if (entry.rules.empty() || !matchesFrom(entry.rules, index, entry.rules.front().indent, head)) continue;
        const auto type = canonical(entry.type);
        if (candidates.empty() || std::find(candidates.begin(), candidates.end(), type) != candidates.end()) return type;
        if (found.empty()) found = type;
    }
    return found;
}

std::string MimeDatabase::typeOf(std::string_view fileName, std::string_view head, bool haveHead) const {
    const auto byName = typesByName(fileName);
    if (byName.size() == 1) return byName.front();
    if (!haveHead) return byName.empty() ? "application/octet-stream" : byName.front();
    if (auto byContent = typeByContent(head, byName); !byContent.empty()) return byContent;
    if (!byName.empty()) return byName.front();
    if (head.empty()) return "application/x-zerosize";
    return looksLikeText(head) ? "text/plain" : "application/octet-stream";
}

std::string MimeDatabase::typeOfFile(const std::string& path) const {
    const auto item = files::status(path);
    if (!item) return "application/octet-stream";
    if (item->type == files::ItemStatus::Type::folder) return "inode/directory";
    if (item->type != files::ItemStatus::Type::regular) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISFIFO(st.st_mode)) return "inode/fifo";
            if (S_ISCHR(st.st_mode)) return "inode/chardevice";
            if (S_ISBLK(st.st_mode)) return "inode/blockdevice";
            if (S_ISSOCK(st.st_mode)) return "inode/socket";
        }
        return "application/octet-stream";
    }
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    const auto byName = typesByName(name);
    if (byName.size() == 1) return byName.front();
    if (item->size == 0) return byName.empty() ? "application/x-zerosize" : byName.front();
    const auto head = files::readPrefix(path, headLimit);
    return typeOf(name, head.value_or(std::string()), head.has_value());
}

std::string MimeDatabase::description(const std::string& type) const { return description(type, userLocale()); }

std::string MimeDatabase::description(const std::string& type, const std::string& locale) const {
    const std::string key = type + "\n" + locale;
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = descriptions_.find(key); it != descriptions_.end()) return it->second;
    }
    // "de_DE.UTF-8@euro" is tried as de_DE, then de.
    std::string language = locale.substr(0, locale.find_first_of(".@"));
    std::vector<std::string> wanted;
    if (!language.empty() && language != "C" && language != "POSIX") {
        wanted.push_back(language);
        if (auto underscore = language.find('_'); underscore != std::string::npos) wanted.push_back(language.substr(0, underscore));
    }
    std::string result;
    for (auto it = folders_.rbegin(); it != folders_.rend() && result.empty(); ++it) {
        const auto xml = readWhole(*it / (type + ".xml"));
        if (xml.empty()) continue;
        std::string fallback;
        std::map<std::string, std::string> localized;
        size_t position = 0;
        while ((position = xml.find("<comment", position)) != std::string::npos) {
            const auto close = xml.find('>', position);
            const auto end = xml.find("</comment>", close);
            if (close == std::string::npos || end == std::string::npos) break;
            const auto tag = std::string_view(xml).substr(position, close - position);
            auto text = decodeEntities(std::string_view(xml).substr(close + 1, end - close - 1));
            if (auto lang = tag.find("xml:lang=\""); lang != std::string_view::npos) {
                const auto quote = tag.find('"', lang + 10);
                localized.emplace(std::string(tag.substr(lang + 10, quote - lang - 10)), std::move(text));
            } else if (fallback.empty()) {
                fallback = std::move(text);
            }
            position = end;
        }
        for (const auto& want : wanted) {
            if (auto found = localized.find(want); found != localized.end()) {
                result = found->second;
                break;
            }
        }
        if (result.empty()) result = fallback;
    }
    std::lock_guard lock(cacheMutex_);
    descriptions_.emplace(key, result);
    return result;
}

} // namespace korvel
