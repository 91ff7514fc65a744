#include "Vexo/TerminalView/BundledFonts.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"

#include <QFontDatabase>

#include <algorithm>
#include <mutex>
#include <regex>
#include <system_error>
#include <vector>

namespace korvel {

namespace {

const Logger log{"BundledFonts"};

// A subset file of a family split as the font packages name them ("vt323-latin-ext-400-normal"):
// any subset but basic Latin, symbol subsets ("symbols2") included.
bool isOtherSubset(const std::filesystem::path& file)
{
    const std::string name = file.stem().string();
    static const std::regex subset(R"(.+-([a-z0-9]+)-\d{3}-(normal|italic))");
    std::smatch match;
    return std::regex_match(name, match, subset) && match[1] != "latin";
}

std::mutex subsetsMutex;
std::vector<std::filesystem::path>& subsets()
{
    static std::vector<std::filesystem::path> files;
    return files;
}

} // namespace

std::vector<std::filesystem::path> bundledSubsetFiles()
{
    std::lock_guard lock(subsetsMutex);
    return subsets();
}

int registerFonts(const std::filesystem::path& folder)
{
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        auto extension = entry.path().extension();
        if (extension == ".woff" || extension == ".woff2" || extension == ".ttf" || extension == ".otf")
            files.push_back(entry.path());
    }
    if (error) {
        log.error("Reading the font folder {} failed: {}", folder.string(), error.message());
        return 0;
    }
    std::sort(files.begin(), files.end());
    int added = 0;
    for (const auto& file : files) {
        // A family comes as several subset files under one name (latin, latin-ext, cyrillic, ...),
        // and the toolkit draws a family and style from one of them, not always the one with
        // basic Latin; it then draws and measures Latin text in another family. It gets the
        // basic Latin subsets only; the terminal draws from the others itself.
        if (isOtherSubset(file)) {
            std::lock_guard lock(subsetsMutex);
            subsets().push_back(file);
            ++added;
        } else if (QFontDatabase::addApplicationFont(QString::fromStdString(file.string())) >= 0) {
            ++added;
        } else {
            log.error("Adding the font {} failed", file.filename().string());
        }
    }
    return added;
}

int registerBundledFonts()
{
    static std::once_flag once;
    static int added = 0;
    std::call_once(once, [] { added = registerFonts(paths::shareDir() / "fonts"); });
    return added;
}

} // namespace korvel
