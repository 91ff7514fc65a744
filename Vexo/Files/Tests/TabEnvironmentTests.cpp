#include "Vexo/Files/TabEnvironment.h"
#include "Vexo/Files/VariableEdit.h"

#include <gtest/gtest.h>

using namespace korvel;
using Entry = TabEnvironment::Entry;
using Source = TabEnvironment::Source;

namespace {

struct ReportCase {
    const char* name;
    std::map<std::string, Entry> before;
    std::vector<std::string> reports;
    std::map<std::string, Entry> after;
};

class TabEnvironmentReport : public testing::TestWithParam<ReportCase> {};

TEST_P(TabEnvironmentReport, ChangesEntries) {
    const auto& c = GetParam();
    TabEnvironment environment;
    environment.entries = c.before;
    for (const auto& report : c.reports) environment.applyReport(report);
    EXPECT_EQ(environment.entries, c.after) << c.name;
}

const std::map<std::string, Entry> someEntries{{"X", {"1", false}}, {"Y", {"2", true}}};

INSTANTIATE_TEST_SUITE_P(Cases, TabEnvironmentReport,
    testing::Values(ReportCase{"empty report", someEntries, {""}, someEntries},
        ReportCase{"clear then set", someEntries, {"!,sA=1,tB=2"}, {{"A", {"1", false}}, {"B", {"2", true}}}},
        ReportCase{"unset", {}, {"!,sA=1,tB=2", "uA"}, {{"B", {"2", true}}}},
        ReportCase{"clear ignores its rest", someEntries, {"!junk,sA=1"}, {{"A", {"1", false}}}},
        ReportCase{"shell bookkeeping is never set", {}, {"tPWD=/tmp,tOLDPWD=/,tSHLVL=2"},
            {{"PWD", {"/tmp", false}}, {"OLDPWD", {"/", false}}, {"SHLVL", {"2", false}}}},
        ReportCase{"s after t", {}, {"tPATH=y,sPATH=x"}, {{"PATH", {"x", false}}}},
        ReportCase{"underscore, missing equals and unknown commands", someEntries, {"s_=x,t_=x,sA,s,x,?A=1"},
            someEntries},
        ReportCase{"percent decoding", {}, {"sA=a%2Cb,sB=100%,sC=%zz,sD=%C3%A9,sE=%FF"},
            {{"A", {"a,b", false}}, {"B", {"100%", false}}, {"C", {"%zz", false}}, {"D", {"\xC3\xA9", false}},
                {"E", {"%FF", false}}}},
        ReportCase{"names are not decoded", {{"A%20B", {"1", false}}, {"A B", {"2", false}}}, {"uA%20B"},
            {{"A B", {"2", false}}}},
        ReportCase{"later equals signs belong to the value", {}, {",,sA=x=y,"}, {{"A", {"x=y", false}}}}));

TabEnvironment sample() {
    TabEnvironment environment;
    environment.profile = TabEnvironment::Profile{"work", {{"P", "1"}}};
    environment.permanent = {{"M", "m"}};
    return environment;
}

TEST(TabEnvironment, SourcesFollowTheFirstMatchingRule) {
    const auto environment = sample();
    struct Case {
        std::string name, value;
        bool isSet;
        Source source;
    };
    for (const auto& c : std::vector<Case>{{"P", "1", true, Source::profile}, {"P", "2", true, Source::temporary},
             {"P", "2", false, Source::shell}, {"M", "m", false, Source::permanent}, {"M", "x", false, Source::shell},
             {"M", "m", true, Source::temporary}, {"Q", "1", false, Source::shell}}) {
        EXPECT_EQ(environment.source(c.name, c.value, c.isSet), c.source) << c.name << "=" << c.value;
    }
}

TEST(TabEnvironment, GroupsInDisplayOrderSortedByName) {
    auto environment = sample();
    environment.applyReport("tP=1,tB=x,t_A=y,ta=z,sM=m,sPATH=/bin,sHOME=/Users/Path");
    const auto groups = environment.groups("");
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].source, Source::temporary);
    std::vector<std::string> names;
    for (const auto& v : groups[0].variables) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "_A", "a"}));
    EXPECT_EQ(groups[1].source, Source::profile);
    EXPECT_EQ(groups[2].source, Source::permanent);
    EXPECT_EQ(groups[3].source, Source::shell);
    EXPECT_EQ(groups[3].variables.size(), 2u);

    EXPECT_EQ(environment.temporaryVariables(), (EnvironmentVariables{{"B", "x"}, {"_A", "y"}, {"a", "z"}}));

    const auto filtered = environment.groups("path");
    ASSERT_EQ(filtered.size(), 1u);
    ASSERT_EQ(filtered[0].variables.size(), 2u);
    EXPECT_EQ(filtered[0].variables[0].name, "HOME");
    EXPECT_EQ(filtered[0].variables[1].name, "PATH");
    EXPECT_TRUE(environment.groups(" ").empty()); // a filter of blanks is not empty
}

TEST(TabEnvironment, StartingEntriesLeaveOutUnderscore) {
    EXPECT_EQ(TabEnvironment::startingEntries({{"_", "/bin/zsh"}, {"A", "1"}}),
        (std::map<std::string, Entry>{{"A", {"1", false}}}));
}

} // namespace
