#include "Vexo/Configuration/ConfigurationEditing.h"
#include "Vexo/Configuration/ConfigurationFile.h"
#include "Vexo/Configuration/Tests/ConfigurationTestSupport.h"

#include "Platform/Log/Error.h"
#include "Platform/Paths/Paths.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace korvel::testing;
using Key = Configuration::Key;

std::string runUpdate(const ConfigurationFile& file, ConfigurationFile::Transform transform)
{
    asio::io_context context;
    std::exception_ptr failure;
    std::string result;
    asio::co_spawn(context, file.update(std::move(transform)), [&](std::exception_ptr error, std::string text) {
        failure = error;
        result = std::move(text);
    });
    context.run();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

ConfigurationFile::Transform setting(Key key, std::string value)
{
    return [key, value](std::string_view text) { return setConfigurationValue(value, key, text); };
}

std::optional<ConfigurationFileError> updateError(const ConfigurationFile& file, ConfigurationFile::Transform transform)
{
    try {
        runUpdate(file, std::move(transform));
    } catch (const TypedError<ConfigurationFileError>& error) {
        return error.code();
    }
    return std::nullopt;
}

// Only the file itself: no temporary file was left behind.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string templateWith(std::string_view line, std::string_view replacement)
{
    std::string text(ConfigurationFile::templateText());
    auto at = text.find(line);
    return text.replace(at, line.size(), replacement);
}

TEST(ConfigurationFile, folderIsInTheHomeFolder)
{
    EXPECT_EQ(ConfigurationFile::folder(), paths::home() / ".config/korvel");
}

TEST(ConfigurationFile, templateParsesToTheDefaults)
{
    auto text = ConfigurationFile::templateText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);
    EXPECT_EQ(configurationLineText(4, text), "# theme = minimal              # minimal, minimal-zero, classic, win95 or crt");
    // Examples a Linux user can use as they stand.
    EXPECT_EQ(configurationLineText(8, text), "# font-family = monospace      # any installed family; the theme's own font when left out");
    EXPECT_EQ(configurationLineText(16, text), "# allow-remote-tabs = false    # let other machines open remote tabs on this one over ssh");
    auto parsed = Configuration::parse(text);
    EXPECT_EQ(parsed.configuration, Configuration{});
    EXPECT_TRUE(parsed.warnings.empty());
}

TEST(ConfigurationFile, settingWithoutAFileWritesTheTemplateIntoNewFolders)
{
    TemporaryFolder temporary;
    fs::path folder = temporary.path / "home/.config/korvel";
    ConfigurationFile file(folder / "config");

    auto written = runUpdate(file, setting(Key::fontSize, "15"));
    auto expected = templateWith("# font-size = 13               # points", "font-size = 15                 # points");
    EXPECT_EQ(written, expected);
    EXPECT_EQ(fileText(folder / "config"), expected);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"config"});
}

TEST(ConfigurationFile, replacesTheFileAtomicallyKeepingPermissions)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "# mine\ntheme = classic # look\n");
    ::chmod(path.c_str(), 0640);
    struct stat before {};
    ::stat(path.c_str(), &before);
    // A reader that opened the old file keeps the old text: the new one is a different file.
    std::ifstream oldReader(path);

    ConfigurationFile file(path);
    EXPECT_EQ(runUpdate(file, setting(Key::theme, "crt")), "# mine\ntheme = crt     # look\n");

    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(permissionsOf(path), 0640u);
    EXPECT_EQ(fileText(path), "# mine\ntheme = crt     # look\n");
    std::string oldLine;
    std::getline(oldReader, oldLine);
    std::getline(oldReader, oldLine);
    EXPECT_EQ(oldLine, "theme = classic # look");
    EXPECT_EQ(namesIn(temporary.path), std::vector<std::string>{"config"});
}

TEST(ConfigurationFile, anEmptyFileIsTextNotTheTemplate)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "");
    EXPECT_EQ(runUpdate(ConfigurationFile(path), setting(Key::theme, "crt")), "theme = crt\n");
}

TEST(ConfigurationFile, writesThroughALinkAndKeepsTheLink)
{
    TemporaryFolder temporary;
    fs::create_directories(temporary.path / "dotfiles");
    fs::create_directories(temporary.path / "korvel");
    fs::path target = temporary.path / "dotfiles/korvel.conf";
    writeFile(target, "theme = classic\n");
    ::chmod(target.c_str(), 0600);
    fs::path link = temporary.path / "korvel/config";
    fs::create_symlink("../dotfiles/korvel.conf", link);

    ConfigurationFile file(link);
    EXPECT_EQ(file.resolvedPath(), target);
    runUpdate(file, setting(Key::theme, "win95"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../dotfiles/korvel.conf");
    EXPECT_EQ(fileText(target), "theme = win95\n");
    EXPECT_EQ(permissionsOf(target), 0600u);
    EXPECT_EQ(namesIn(temporary.path / "dotfiles"), std::vector<std::string>{"korvel.conf"});
}

TEST(ConfigurationFile, aDanglingLinkGetsItsTargetAndFolders)
{
    TemporaryFolder temporary;
    fs::path link = temporary.path / "config";
    fs::path target = temporary.path / "elsewhere/deeper/config";
    fs::create_symlink(target, link);

    runUpdate(ConfigurationFile(link), setting(Key::appearance, "dark"));
    EXPECT_TRUE(fs::is_symlink(link));
    auto text = fileText(target);
    ASSERT_TRUE(text);
    EXPECT_EQ(Configuration::parse(*text).configuration.appearance, Configuration::Appearance::dark);
    EXPECT_NE(text->find("# Korvel config."), std::string::npos);
}

TEST(ConfigurationFile, followsAtMost32Links)
{
    TemporaryFolder temporary;
    // link0 -> link1 -> ... -> link33 (33 links in a row).
    for (int i = 0; i < 33; ++i)
        fs::create_symlink("sub/../link" + std::to_string(i + 1), temporary.path / ("link" + std::to_string(i)));
    fs::create_directories(temporary.path / "sub");
    EXPECT_EQ(ConfigurationFile(temporary.path / "link0").resolvedPath(), temporary.path / "link32");
    EXPECT_EQ(ConfigurationFile(temporary.path / "link30").resolvedPath(), temporary.path / "link33");

    // Past 32 links an update refuses rather than replace the 32nd link with a file.
    writeFile(temporary.path / "link33", "theme = crt\n");
    EXPECT_EQ(updateError(ConfigurationFile(temporary.path / "link0"), setting(Key::theme, "win95")),
              ConfigurationFileError::writing);
    EXPECT_TRUE(fs::is_symlink(temporary.path / "link32"));
    EXPECT_EQ(fileText(temporary.path / "link33"), "theme = crt\n");
}

TEST(ConfigurationFile, neverReplacesAFileThatIsNotText)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    const std::string bytes = "theme = crt\n\xFF\xFE binary\n";
    writeFile(path, bytes);
    EXPECT_EQ(updateError(ConfigurationFile(path), setting(Key::theme, "win95")), ConfigurationFileError::writing);
    EXPECT_EQ(fileText(path), bytes);

    fs::path folderInstead = temporary.path / "folder";
    fs::create_directories(folderInstead);
    EXPECT_EQ(updateError(ConfigurationFile(folderInstead), setting(Key::theme, "win95")),
              ConfigurationFileError::writing);
    EXPECT_TRUE(fs::is_directory(folderInstead));
}

TEST(ConfigurationFile, failedTransformsLeaveTheFileAlone)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "theme = crt\n");
    ConfigurationFile file(path);
    EXPECT_THROW(runUpdate(file, setting(Key::fontFamily, "Menlo\ntheme = win95")), TypedError<ConfigurationValueError>);
    EXPECT_THROW(runUpdate(file, [](std::string_view) -> std::string { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(updateError(file, [](std::string_view) { return std::string("\xC3"); }), ConfigurationFileError::writing);
    EXPECT_EQ(fileText(path), "theme = crt\n");
    EXPECT_EQ(namesIn(temporary.path), std::vector<std::string>{"config"});
}

TEST(ConfigurationFile, overlappingUpdatesLoseNoChange)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    // Two handles on one file, as the window and the remote-tab host hold.
    ConfigurationFile first(path);
    ConfigurationFile second(path);
    asio::io_context context;
    int finished = 0;
    for (auto key : Configuration::allKeys) {
        const auto& file = static_cast<size_t>(key) % 2 ? first : second;
        std::string value = key == Key::fontFamily ? "Menlo" : key == Key::shell ? "/bin/sh" : key == Key::fontSize ? "14"
                            : key == Key::scrollbackLines ? "7" : key == Key::theme ? "crt"
                            : key == Key::appearance ? "dark" : key == Key::crtPhosphor ? "amber" : "false";
        asio::co_spawn(context, file.update(setting(key, value)), [&](std::exception_ptr error, std::string) {
            EXPECT_FALSE(error);
            ++finished;
        });
    }
    context.run();
    EXPECT_EQ(finished, 13);
    auto text = fileText(path);
    ASSERT_TRUE(text);
    auto parsed = Configuration::parse(*text);
    EXPECT_TRUE(parsed.warnings.empty());
    EXPECT_EQ(parsed.configuration.fontFamily, "Menlo");
    EXPECT_EQ(parsed.configuration.shell, "/bin/sh");
    EXPECT_EQ(parsed.configuration.scrollbackLines, 7);
    EXPECT_EQ(parsed.configuration.theme, Configuration::ThemeName::crt);
    EXPECT_EQ(parsed.configuration.crtPhosphor, Configuration::Phosphor::amber);
    EXPECT_FALSE(parsed.configuration.restoreTabs);
    EXPECT_FALSE(parsed.configuration.crtEffects);
}

TEST(ConfigurationFilePermissions, aReadOnlyFileIsReportedAndUntouched)
{
    if (reranUnprivileged())
        return;
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "theme = crt\n");
    ::chmod(path.c_str(), 0444);
    EXPECT_EQ(updateError(ConfigurationFile(path), setting(Key::theme, "win95")), ConfigurationFileError::readOnly);
    EXPECT_EQ(fileText(path), "theme = crt\n");
    EXPECT_EQ(namesIn(temporary.path), std::vector<std::string>{"config"});
}

TEST(ConfigurationFilePermissions, anUnreadableFileIsNeverReplacedByTheTemplate)
{
    if (reranUnprivileged())
        return;
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "theme = crt\n");
    ::chmod(path.c_str(), 0200);
    EXPECT_EQ(updateError(ConfigurationFile(path), setting(Key::theme, "win95")), ConfigurationFileError::notPermitted);
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(fileText(path), "theme = crt\n");
}

TEST(ConfigurationFilePermissions, aFolderThatCannotBeWrittenRefusesTheTemporaryFile)
{
    if (reranUnprivileged())
        return;
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "theme = crt\n");
    ::chmod(temporary.path.c_str(), 0500);
    EXPECT_EQ(updateError(ConfigurationFile(path), setting(Key::theme, "win95")), ConfigurationFileError::notPermitted);
    ::chmod(temporary.path.c_str(), 0700);
    EXPECT_EQ(fileText(path), "theme = crt\n");
}

TEST(ConfigurationFilePermissions, aFolderThatCannotBeCreatedIsNotPermitted)
{
    if (reranUnprivileged())
        return;
    TemporaryFolder temporary;
    ::chmod(temporary.path.c_str(), 0500);
    EXPECT_EQ(updateError(ConfigurationFile(temporary.path / "korvel/config"), setting(Key::theme, "win95")),
              ConfigurationFileError::notPermitted);
}

} // namespace
} // namespace korvel
