/*
 * Tests reading catalog files and the build's merge tool, the latter as a real process. The
 * fixture writes small JSON files into a temporary folder, runs the tool on them through the shell
 * and loads the result with StringCatalog::load, so the tool's output and the loader's demands are
 * checked against each other. Failing merges are recognized by exit status and by part of the
 * message. The last test leaves the fixture aside and reads the catalog that the build produced.
 */
#include "Resources/StringCatalog.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;
using namespace korvel;

namespace {

// Gives each test an empty folder and removes it afterwards.
class CatalogFiles : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder.
        // Removing the folder first clears what an aborted run with the same id may have left.
        dir = fs::temp_directory_path() / ("korvel-strings-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary that closes at the end of its statement, so the text is on file
    // before the path is returned. Writing a name again replaces its content.
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }

    // Runs the build's merge tool; returns its exit status and what it printed.
    std::pair<int, std::string> merge(const std::vector<fs::path>& inputs, const fs::path& base = {}) {
        std::string command = std::string("'") + KORVEL_MERGE_STRINGS + "'";
        if (!base.empty())
            command += " --base '" + base.string() + "'";
        // Each merge writes to the same out.json, so load a result before merging again.
        command += " '" + (dir / "out.json").string() + "'";
        for (auto& input : inputs)
            command += " '" + input.string() + "'";
        // The tool reports errors on standard error, but popen() passes on only standard output.
        command += " 2>&1";
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[512];
        // Reads until the tool closes its end, and only then does pclose() collect the status.
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        int status = ::pclose(pipe);
        // -1 stands for a tool that did not exit normally, which no exit status can equal.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }

    fs::path dir;
};

} // namespace

TEST_F(CatalogFiles, LoadsAFlatCatalog) {
    auto file = write("strings.json", R"({"a.b": "Text", "quote": "say \"hi\"\n"})");
    auto catalog = StringCatalog::load(file);
    EXPECT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog.find("a.b"), "Text");
    EXPECT_EQ(catalog.find("quote"), "say \"hi\"\n");
    // Dots are ordinary characters in a key: "a.b" does not make "a" exist.
    EXPECT_EQ(catalog.find("a"), std::nullopt);
}

// Each file fails at a different check in load(): opening, parsing, the top-level object, the
// missing "other" (twice) and a form that is not text. The parser's own exception is no
// std::runtime_error, so the truncated file also shows that load() converts it.
TEST_F(CatalogFiles, RejectsBrokenCatalogs) {
    EXPECT_THROW(StringCatalog::load(dir / "missing.json"), std::runtime_error);
    EXPECT_THROW(StringCatalog::load(write("bad.json", "{\"a\": ")), std::runtime_error);
    EXPECT_THROW(StringCatalog::load(write("array.json", "[]")), std::runtime_error);
    EXPECT_THROW(StringCatalog::load(write("nested.json", R"({"a": {"b": "c"}})")), std::runtime_error);
    EXPECT_THROW(StringCatalog::load(write("no-other.json", R"({"a": {"one": "c"}})")), std::runtime_error);
    EXPECT_THROW(StringCatalog::load(write("bad-form.json", R"({"a": {"other": 1}})")), std::runtime_error);
}

// "few" is no English category, yet tool and loader keep it, since both accept all six names
// whatever the language. "many" is absent and falls back to "other".
TEST_F(CatalogFiles, MergesAndLoadsPluralForms) {
    auto file = write("counts.json", R"({"n %lld": {"one": "%lld line", "few": "%lld linie", "other": "%lld lines"}})");
    auto [status, output] = merge({file});
    ASSERT_EQ(status, 0) << output;
    auto catalog = StringCatalog::load(dir / "out.json");
    EXPECT_EQ(catalog.find("n %lld", "one"), "%lld line");
    EXPECT_EQ(catalog.find("n %lld", "few"), "%lld linie");
    EXPECT_EQ(catalog.find("n %lld", "many"), "%lld lines");
    EXPECT_EQ(catalog.find("n %lld"), "%lld lines");
    EXPECT_TRUE(catalog.contains("n %lld"));
}

TEST_F(CatalogFiles, MergeJoinsFilesAndRefusesDuplicateKeys) {
    auto en = write("en.json", R"({"app.name": "Korvel", "common.ok": "OK"})");
    auto files = write("files.json", R"({"files.hidden": "Hidden"})");
    auto [status, output] = merge({en, files});
    ASSERT_EQ(status, 0) << output;
    auto merged = StringCatalog::load(dir / "out.json");
    EXPECT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged.find("files.hidden"), "Hidden");

    struct Case {
        const char* name;
        std::vector<fs::path> inputs;
        std::string message;
    };
    // All input files are written while this array is built, before the first merge runs, so each
    // needs its own name. In the first case en.json is named first because the tool remembers the
    // first file that defines a key.
    const Case cases[] = {
        {"across files", {en, write("git.json", R"({"common.ok": "Okay"})")},
         "key \"common.ok\" is defined in both " + en.string() + " and " + (dir / "git.json").string()},
        {"within one file", {write("twice.json", R"({"x": "1", "x": "2"})")}, "key \"x\" is defined twice"},
        {"not text", {write("number.json", R"({"x": 1})")}, "the value of \"x\" is not a string"},
        {"not JSON", {write("broken.json", "{")}, "not valid JSON"},
        {"plural without other", {write("one.json", R"({"x": {"one": "a"}})")}, "have no \"other\""},
        {"unknown category", {write("cat.json", R"({"x": {"other": "a", "some": "b"}})")}, "is not a plural category's text"},
    };
    for (const auto& c : cases) {
        auto [failStatus, failOutput] = merge(c.inputs);
        EXPECT_NE(failStatus, 0) << c.name;
        // The message is checked as well, so that a merge failing for some other reason does not
        // pass.
        EXPECT_NE(failOutput.find(c.message), std::string::npos) << c.name << ": " << failOutput;
    }
}

// Arguments are compared by position and kind, not by their order in the text: "%2$@ i %1$@" takes
// the same two texts as "%1$@ and %2$@" and is accepted.
TEST_F(CatalogFiles, ATranslationTranslatesTheCatalogsKeysWithTheirArguments) {
    auto base = write("base.json", R"({"n %lld": {"one": "%lld line", "other": "%lld lines"}, "pair %@ %@": "%1$@ and %2$@", "plain": "Plain"})");
    auto good = write("pl.json", R"({"n %lld": {"one": "%lld wiersz", "few": "%lld wiersze", "many": "%lld wierszy", "other": "%lld wiersza"},
                                     "pair %@ %@": "%2$@ i %1$@", "plain": "Zwykły"})");
    auto [status, output] = merge({good}, base);
    ASSERT_EQ(status, 0) << output;
    // The merged file does not name its language, so the caller has to.
    auto translation = StringCatalog::load(dir / "out.json", "pl");
    EXPECT_EQ(translation.language(), "pl");
    EXPECT_EQ(translation.find("n %lld", "few"), "%lld wiersze");

    struct Case {
        const char* name;
        const char* text;
        std::string message;
    };
    // The plural form "jeden wiersz" takes no argument where the catalog's "other" takes a number.
    // "%1$@ i %2$lld" has the right positions, but its second is a number instead of a text.
    const Case cases[] = {
        {"a key the catalog lacks", R"({"plian": "Zwykły"})", "\"plian\" is not a key of"},
        {"a form without the count", R"({"n %lld": {"one": "jeden wiersz", "other": "%lld wierszy"}})", "\"one\" of \"n %lld\" does not take the arguments"},
        {"a text for a number", R"({"pair %@ %@": "%1$@ i %2$lld"})", "\"pair %@ %@\" does not take the arguments"},
        {"an argument left out", R"({"pair %@ %@": "%1$@"})", "does not take the arguments"},
        {"an argument too many", R"({"plain": "Zwykły %@"})", "does not take the arguments"},
    };
    for (const auto& c : cases) {
        // bad.json is rewritten for each case, which works because the merge has finished before
        // the next round.
        auto [failStatus, failOutput] = merge({write("bad.json", c.text)}, base);
        EXPECT_NE(failStatus, 0) << c.name;
        EXPECT_NE(failOutput.find(c.message), std::string::npos) << c.name << ": " << failOutput;
    }
}

TEST(SharedCatalog, TheBuiltCatalogIsFoundInTheBundleResources) {
    // Built from Resources/Strings/*.json into the build tree's share/korvel.
    ASSERT_TRUE(fs::exists(fs::path(KORVEL_SHARE_DIR) / "strings.json"));
    // Another test may have installed its own catalog; the next call has to load the built files.
    StringCatalog::resetShared();
    const auto& catalog = StringCatalog::shared();
    // A failed load would only be logged and leave an empty catalog, so this lookup is what
    // reveals it.
    EXPECT_EQ(catalog.find("app.name"), "Korvel");
    // With its translations beside it.
    for (const char* language : {"de", "fr", "pl", "ru"}) {
        // A translation that does not load is likewise only logged and left out. The assertion
        // also stops the test before the null pointer is used below.
        ASSERT_NE(catalog.translation(language), nullptr) << language;
        EXPECT_TRUE(catalog.translation(language)->contains("fileTab.lines %lld")) << language;
    }
}
