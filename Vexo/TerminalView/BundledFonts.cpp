#include "Vexo/TerminalView/BundledFonts.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"

#include <QFontDatabase>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

namespace korvel {

namespace {

const Logger log{"BundledFonts"};

} // namespace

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
        if (QFontDatabase::addApplicationFont(QString::fromStdString(file.string())) >= 0)
            ++added;
        else
            log.error("Adding the font {} failed", file.filename().string());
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
