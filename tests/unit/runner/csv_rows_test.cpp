// The rows of --csv: the record's own stamp and data id, and values that
// read back as the very floats the record holds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/duzoriz_Data_t.h"
#include "csv_rows.h"
#include "output_file.h"
#include "zozhost/testing/temp_dir.h"
#include "zozhost/testing/wait_until.h"

namespace {

duzoriz_Data_t recordWith(const float (&values)[9])
{
    // The empty braces zero the record first, so a member not filled below holds no stray bytes.
    duzoriz_Data_t record{};
    // The largest 32-bit unsigned number: printed as signed it would show as -1.
    record.dataId = 4294967295u;
    // The parameter refers to an array of exactly nine floats, so a shorter list does not compile
    // and this copy cannot read past its end.
    std::memcpy(record.values, values, sizeof(record.values));
    // The year takes two bytes, low byte first: 0x07D1 is 2001. The other five take one byte each.
    const unsigned char stamp[] = {0xD1, 0x07, 2, 3, 4, 5, 6};  // 2001-02-03 04:05:06
    std::memcpy(record.timeStamp, stamp, sizeof(stamp));
    return record;
}

std::vector<std::string> fields(const std::string& row)
{
    std::vector<std::string> parts;
    std::istringstream text(row);
    // An empty row gives no parts, and a comma at the very end adds no empty part after it.
    for (std::string part; std::getline(text, part, ',');) {
        parts.push_back(part);
    }
    return parts;
}

TEST(CsvRow, ValuesReadBackBitForBit)
{
    // Floats that a fixed number of decimals would spoil: the smallest denormal, the smallest
    // normal and the largest value, and a negative zero. 16777217 is 2^24 + 1, which a float
    // cannot hold, so the array really stores 16777216.
    const float values[9] = {20.230469f,
                             0.1f,
                             -0.0f,
                             16777217.0f,
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::max(),
                             -123456.789f,
                             1e-7f};
    const duzoriz_Data_t record = recordWith(values);
    const std::string row = csvRow(reinterpret_cast<const unsigned char*>(&record), sizeof(record));
    const std::vector<std::string> parts = fields(row);
    ASSERT_EQ(parts.size(), 11u) << row;
    EXPECT_EQ(parts[0], "2001-02-03 04:05:06");
    EXPECT_EQ(parts[1], "4294967295");
    // Parts 0 and 1 are the stamp and the data id, so value i stands in part 2 + i.
    for (std::size_t i = 0; i < 9; ++i) {
        char* end = nullptr;
        const float read = std::strtof(parts[2 + i].c_str(), &end);
        // strtof stops at the first character it cannot use; an end at the terminator proves that
        // the whole field was a number.
        EXPECT_EQ(*end, '\0') << parts[2 + i];
        // Bytes are compared because == takes -0.0 and 0.0 for equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&read, &values[i], sizeof read), 0) << parts[2 + i];
    }
    EXPECT_EQ(parts[2], "20.230469");
    EXPECT_EQ(parts[3], "0.1");
}

TEST(CsvRow, NamesNotANumberAndInfinityAndRefusesAnotherLength)
{
    const float values[9] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             1,
                             2,
                             3,
                             4,
                             5,
                             6};
    const duzoriz_Data_t record = recordWith(values);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    EXPECT_EQ(csvRow(bytes, sizeof(record)),
              "2001-02-03 04:05:06,4294967295,nan,inf,-inf,1,2,3,4,5,6");
    // One byte short of a record gives an empty row, not a partly filled one; so does a null
    // pointer with the right length.
    EXPECT_EQ(csvRow(bytes, sizeof(record) - 1), "");
    EXPECT_EQ(csvRow(nullptr, sizeof(record)), "");
}

TEST(CsvFile, StartsWithTheHeaderAndHoldsEachRowAsItIsWritten)
{
    const zozhost::TempDir dir;
    const std::string path = (dir.path() / "rows.csv").string();
    {
        // The inner block closes this stream before OutputFile opens the same path. The old line
        // must be gone from the text compared below.
        std::ofstream old(path);
        old << "an earlier run's rows\n";
    }
    OutputFile file(path, csvHeader() + "\n", [](int) { FAIL() << "a write failed"; });
    CsvRows rows(file.output());
    const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9.5f};
    const duzoriz_Data_t record = recordWith(values);
    ASSERT_TRUE(rows.write(reinterpret_cast<const unsigned char*>(&record), sizeof(record)));
    // Read while the file is still open: the row does not wait for the end.
    const std::string expected =
        "time,dataId,22220,22223,22226,22229,22232,22235,22238,22241,22244\n"
        "2001-02-03 04:05:06,4294967295,1,2,3,4,5,6,7,8,9.5\n";
    std::string written;
    // The whole file is read anew on each try and compared in full, so a half-written row just
    // means another try. The last text read stays in `written` for the failure message.
    EXPECT_TRUE(zozhost::waitUntil(
        [&] {
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            written = text.str();
            return written == expected;
        },
        std::chrono::seconds(5)))
        << written;
}

TEST(CsvFile, ThatCannotBeCreatedSaysWhy)
{
    const zozhost::TempDir dir;
    // The directory "absent" is never made, so opening the file fails with the system's "No such
    // file or directory".
    const std::string path = (dir.path() / "absent" / "rows.csv").string();
    try {
        OutputFile file(path, csvHeader() + "\n", [](int) {});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + path + ": No such file or directory");
    }
}

}  // namespace
