// duzoriz-host --csv: one row per device round, from the record it sent,
// with the values the simulator served, exactly.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_run.h"
#include "support/simulator.h"

namespace it {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives no lines, so the callers' size checks fail on it. A last line
// without a line end is returned like the others.
std::vector<std::string> fileLines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Plain split without quoting. An empty field in the middle is kept, but one after the last comma
// is lost: "a,,b" gives three parts, "a,b," two. A count of 11 therefore also means that the last
// column is filled.
std::vector<std::string> fields(const std::string& row)
{
    std::vector<std::string> parts;
    std::istringstream text(row);
    for (std::string part; std::getline(text, part, ',');) {
        parts.push_back(part);
    }
    return parts;
}

// The time column as the test expects it, built from the record's own fields and not from a clock,
// so it can be compared exactly.
std::string stampText(const Record& record)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", record.year, record.month,
                  record.day, record.hour, record.minute, record.second);
    return text;
}

class CsvRows : public SimulatorTest {};

TEST_F(CsvRows, HoldEachRoundsRecordWithTheServedValues)
{
    constexpr unsigned kRounds = 3;
    const std::string peer = startSimulator().address();
    WorkDir dir;
    dir.write("site.json", siteText({polling(42, peer)}));
    const HostRun run =
        runHost(dir, hostArgs({"--rounds", std::to_string(kRounds), "--csv", "rows.csv"}), 40s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    const SimReport& served = sim().stop();
    // Nine reads a round, 27 for three rounds. The index arithmetic below relies on exactly this
    // many.
    ASSERT_EQ(served.served.size(), 9 * kRounds) << served.text();

    const std::vector<std::string> rows = fileLines(dir.path() / "rows.csv");
    ASSERT_EQ(rows.size(), 1 + kRounds) << run.context();
    // Two leading columns and nine instances from 22220 to 22244 in steps of 3, which makes the 11
    // fields checked for each row.
    EXPECT_EQ(rows[0], "time,dataId,22220,22223,22226,22229,22232,22235,22238,22241,22244");
    const std::vector<Json::Value> sends = run.eventsNamed("SendSP", 42);
    ASSERT_EQ(sends.size(), kRounds) << run.context();
    for (unsigned round = 0; round < kRounds; ++round) {
        const std::vector<std::string> row = fields(rows[1 + round]);
        // Guards the fixed positions read below, up to row[10].
        ASSERT_EQ(row.size(), 11u) << rows[1 + round];
        Record record;
        ASSERT_TRUE(recordOf(sends[round], record));
        EXPECT_EQ(row[0], stampText(record)) << "round " << round;
        EXPECT_EQ(row[1], "42");
        for (std::size_t i = 0; i < 9; ++i) {
            // Replies are in the order served: round 2, i 4 is reply 9 * 2 + 4 = 22. The check
            // that follows confirms that it belongs to column i.
            const Served& reply = served.served[9 * round + i];
            ASSERT_EQ(reply.instance, kInstances[i]);
            char* end = nullptr;
            // Compared for equality, not closeness: the text must carry enough digits to give back
            // the same float. The end pointer shows that nothing but the number is in the field.
            const float value = std::strtof(row[2 + i].c_str(), &end);
            EXPECT_EQ(*end, '\0') << row[2 + i];
            EXPECT_EQ(value, reply.value) << "round " << round << ", " << row[2 + i];
        }
    }
}

// --csv - writes the header and the rows to standard output, among the
// plug-in's lines.
TEST(CsvFile, DashIsStandardOutput)
{
    WorkDir dir;
    DeviceEntry device;
    device.cacheHex = std::string(94, '0');  // a 47-byte record: its restore is a row
    dir.write("site.json", siteText({device}));
    const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--csv", "-"}), 20s);
    ASSERT_TRUE(run.exitedWith(0)) << run.context();
    // The dash must not be taken as a file name.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "-"));
    EXPECT_TRUE(run.outHas("time,dataId,22220,22223,22226,22229,22232,22235,22238,22241,22244"))
        << run.context();
    std::size_t rows = 0;
    for (const std::string& line : run.out) {
        const std::vector<std::string> parts = fields(line);
        // The header has 11 fields as well and is left out by its first one. The size is tested
        // first, since an empty line gives no parts and parts[0] would not exist.
        rows += parts.size() == 11 && parts[0] != "time" ? 1 : 0;
    }
    EXPECT_EQ(rows, 1u) << run.context();
}

// A file that reaches the size limit (as a full disk would) keeps whole
// rows: the row the limit cut is taken back, and the run fails saying why.
TEST(CsvFile, ThatFillsUpKeepsWholeRows)
{
    WorkDir dir;
    std::vector<DeviceEntry> devices;
    // Enough rows to pass the limit: a time of 19 characters, an id and nine values with their
    // commas and line end take at least 40 bytes, so 200 rows need 8000 or more.
    for (unsigned id = 1; id <= 200; ++id) {
        DeviceEntry device;
        device.dataId = id;
        device.cacheHex = std::string(94, '0');  // a 47-byte record: its restore is a row
        devices.push_back(device);
    }
    dir.write("site.json", siteText(devices));
    // The shell sets the limit and then becomes the host through exec, which inherits it. By
    // default, writing past the limit kills a process with SIGXFSZ; exit 1 with a message shows
    // that the host got the write error instead.
    const HostRun run =
        finishHost(*startHostThrough(dir, "ulimit -f 4 && exec \"$0\" \"$@\"",
                                     {"--plugin", DUZORIZ_PLUGIN_PATH, "--site", "site.json",
                                      "--csv", "rows.csv", "--duration", "2"}),
                   dir, 20s);
    EXPECT_TRUE(run.exitedWith(1)) << run.context();
    EXPECT_TRUE(hasLineWith(run.err, "duzoriz-host: cannot write rows.csv: File too large (rows "
                                     "from here on are not written)"))
        << run.context();
    std::ifstream file(dir.path() / "rows.csv");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    // An upper bound that fits whether the shell counts ulimit -f in blocks of 512 bytes (2048) or
    // 1024 (4096).
    EXPECT_LE(text.size(), 4096u);
    // Checked on the raw text, because reading by lines would hide a missing last line end.
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = fileLines(dir.path() / "rows.csv");
    EXPECT_GT(lines.size(), 10u);
    for (const std::string& line : lines) {
        EXPECT_EQ(fields(line).size(), 11u) << line;
    }
}

TEST(CsvFile, ThatCannotBeWrittenFailsTheRunAtOnce)
{
    WorkDir dir;
    dir.write("site.json", siteText({DeviceEntry{}}));
    // Two ways to fail: /dev/full opens but refuses the data, while the other path cannot be
    // opened because its directory does not exist. The leading slash selects the expected reason.
    for (const char* path : {"/dev/full", "absent/rows.csv"}) {
        const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--csv", path}), 20s);
        EXPECT_TRUE(run.exitedWith(1)) << run.context();
        EXPECT_TRUE(hasLineWith(run.err, std::string("cannot write ") + path + ": " +
                                             (path[0] == '/' ? "No space left on device"
                                                             : "No such file or directory")))
            << run.context();
        // No events at all: the failure comes before the first round, not after it.
        EXPECT_TRUE(run.events.empty()) << run.context();
    }
}

// An empty name is a usage error with exit 2, unlike a name that cannot be written, which fails
// the run with exit 1.
TEST(CsvFile, WithoutANameIsBadUsage)
{
    WorkDir dir;
    dir.write("site.json", siteText({DeviceEntry{}}));
    const HostRun run = runHost(dir, hostArgs({"--rounds", "1", "--csv", ""}), 20s);
    EXPECT_TRUE(run.exitedWith(2)) << run.context();
    EXPECT_TRUE(hasLineWith(run.err, "--csv needs a file name")) << run.context();
}

}  // namespace
}  // namespace it
