// The INI profile reader: how entries become the two maps, which texts the
// property tree refuses, and the dump of the analog signal map.

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <gtest/gtest.h>

#include "profile/ini_profile.h"
#include "support/log_capture.h"

namespace {

using Pair = std::pair<std::string, std::string>;

class IniProfileTest : public ::testing::Test {
protected:
    void load(const std::string& text)
    {
        std::istringstream in(text);
        loadIniProfile(in, ai, alarms);
    }

    LogCapture log;
    AiSignalMap ai;
    AlarmSignalIdMap alarms;
};

// The text after "=" as the reader strips it, split at its first comma; the
// parts themselves are not stripped.
TEST_F(IniProfileTest, ValuesAreSplitAtTheirFirstComma)
{
    const struct {
        const char* value;
        Pair signal;
        const char* alarmId;
    } cases[] = {
        {"ABCDEFGHIJ,Temp", {"ABCDEFGHIJ", "Temp"}, "ABCDEFGHIJ"},
        {"ABCDEFGHIJ", {"ABCDEFGHIJ", "ABCDEFGHIJ"}, "ABCDEFGHIJ"},
        {"id,name,more", {"id", "name,more"}, "id"},
        {"", {"", ""}, ""},
        {"id , name", {"id ", " name"}, "id "},
        {"   id,name   ", {"id", "name"}, "id"},
        {",name", {"", "name"}, ""},
        {"id,", {"id", ""}, "id"},
        {",", {"", ""}, ""},
        {"a=b,c=d", {"a=b", "c=d"}, "a=b"},
        {"id;comment,name#x", {"id;comment", "name#x"}, "id;comment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ai.clear();
        alarms.clear();
        log.clear();
        load(std::string("[AI]\n k = ") + c.value + "\n[ALARM]\nk=" + c.value + "\n");
        EXPECT_EQ(ai, (AiSignalMap{{"k", c.signal}}));
        EXPECT_EQ(alarms, (AlarmSignalIdMap{{"k", c.alarmId}}));
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{std::string("alarmSignalIdMap_ k : ") + c.alarmId});
    }
}

// Section order in the file does not matter; the alarm lines follow the
// file order of the "ALARM" entries. Other sections, top-level entries and
// comments are read and ignored.
TEST_F(IniProfileTest, AlarmSectionBeforeAiLoadsTheSame)
{
    const std::string aiSection = "[AI]\nt=TTTTTTTTT1,Temp\nh=HHHHHHHHH1,Hum\n";
    const std::string alarmSection =
        "[ ALARM ] trailing text\nz=Z1,first\n; a comment\n# another\na=A1\n";
    const std::string top = "top=level\n\n";
    const std::string other = "[OTHER]\nt=ignored\n";
    const std::string texts[] = {top + aiSection + other + alarmSection,
                                 top + alarmSection + other + aiSection};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ai.clear();
        alarms.clear();
        log.clear();
        load(text);
        EXPECT_EQ(ai, (AiSignalMap{{"h", {"HHHHHHHHH1", "Hum"}}, {"t", {"TTTTTTTTT1", "Temp"}}}));
        EXPECT_EQ(alarms, (AlarmSignalIdMap{{"a", "A1"}, {"z", "Z1"}}));
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"alarmSignalIdMap_ z : Z1",
                                                         "alarmSignalIdMap_ a : A1"}));
    }
}

// A missing section, or one without entries, is a bad path; "AI" is read
// first, so its entries are kept when only "ALARM" is missing.
TEST_F(IniProfileTest, MissingOrEmptySectionIsABadPath)
{
    const struct {
        const char* what;
        const char* text;
        const char* message;
        AiSignalMap aiAfter;
    } cases[] = {
        {"no AI", "[ALARM]\na=1\n", "No such node (AI)", {{"old", {"o", "o"}}}},
        {"empty AI", "[AI]\n; nothing\n[ALARM]\na=1\n", "No such node (AI)", {{"old", {"o", "o"}}}},
        {"lower-case ai",
         "[ai]\nt=T,n\n[ALARM]\na=1\n",
         "No such node (AI)",
         {{"old", {"o", "o"}}}},
        {"no ALARM",
         "[AI]\nt=T,n\n",
         "No such node (ALARM)",
         {{"old", {"o", "o"}}, {"t", {"T", "n"}}}},
        {"empty ALARM",
         "[ALARM]\n[AI]\nt=T,n\n",
         "No such node (ALARM)",
         {{"old", {"o", "o"}}, {"t", {"T", "n"}}}},
        {"nothing", "", "No such node (AI)", {{"old", {"o", "o"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ai = {{"old", {"o", "o"}}};
        alarms = {{"old", "o"}};
        log.clear();
        try {
            load(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const boost::property_tree::ptree_bad_path& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(ai, c.aiAfter);
        EXPECT_EQ(alarms, (AlarmSignalIdMap{{"old", "o"}}));
        EXPECT_TRUE(log.lines().empty());
    }
}

// Text the reader refuses stores nothing, not even the entries before the
// faulty line.
TEST_F(IniProfileTest, MalformedTextStoresNothing)
{
    const struct {
        const char* text;
        const char* message;
        unsigned long line;
    } cases[] = {
        {"[AI]\nt=T,n\nnoequals\n[ALARM]\na=1\n", "'=' character not found in line", 3},
        {"[AI]\nt=T,n\n[ALARM\na=1\n", "unmatched '['", 3},
        {"[AI]\nt=T,n\n=value\n[ALARM]\na=1\n", "key expected", 3},
        {"[AI]\nt=T,n\n[ALARM]\na=1\n[AI]\nu=U,m\n", "duplicate section name", 5},
        {"[AI]\nt=T,n\nt=U,m\n[ALARM]\na=1\n", "duplicate key name", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ai.clear();
        alarms.clear();
        log.clear();
        try {
            load(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const boost::property_tree::ini_parser_error& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.line(), c.line);
        }
        EXPECT_TRUE(ai.empty());
        EXPECT_TRUE(alarms.empty());
        EXPECT_TRUE(log.lines().empty());
    }
}

// A second load overwrites the keys it names and keeps the others.
TEST_F(IniProfileTest, SecondLoadExtendsAndOverwrites)
{
    load("[AI]\nb=B1,One\nc=C1,Old\n[ALARM]\nx=X1\ny=Y1\n");
    load("[AI]\nc=C2,New\na=A2,Two\n[ALARM]\ny=Y2,more\n");
    EXPECT_EQ(ai, (AiSignalMap{{"a", {"A2", "Two"}}, {"b", {"B1", "One"}}, {"c", {"C2", "New"}}}));
    EXPECT_EQ(alarms, (AlarmSignalIdMap{{"x", "X1"}, {"y", "Y2"}}));
}

// The dump is the header and the entries by plain byte order of the keys:
// digits, upper case, "_", lower case; keys differing in case stay apart.
TEST_F(IniProfileTest, DumpListsTheEntriesInByteOrder)
{
    load("[AI]\nb=id-b,name b\nB=id-B,name B\n_x=id-_,n_\na=id-a,n a\nA=id-A\n1=id-1,n,1\n"
         "[ALARM]\nq=1\n");
    log.clear();
    dumpAiSignalMap(4294967295u, ai);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "AI 4294967295",
                               "first:1 second:id-1 name:n,1",
                               "first:A second:id-A name:id-A",
                               "first:B second:id-B name:name B",
                               "first:_x second:id-_ name:n_",
                               "first:a second:id-a name:n a",
                               "first:b second:id-b name:name b",
                           }));
}

TEST_F(IniProfileTest, DumpOfAnEmptyMapIsTheHeaderOnly)
{
    dumpAiSignalMap(42, ai);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"AI 42"});
}

}  // namespace
