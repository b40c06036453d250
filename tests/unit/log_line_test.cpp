// Log lines: byte for byte what std::cout would print, whichever way the line
// is composed.

#include <cmath>
#include <cstdint>
#include <ios>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/log_line.h"
#include "support/log_capture.h"

namespace {

// What a fresh stream under the classic locale makes of the pieces.
template <class... Pieces>
std::string streamed(const Pieces&... pieces)
{
    std::ostringstream line;
    (line << ... << pieces);
    return line.str();
}

// Captures what one log_line call writes. When the capture does not hold exactly one line, the
// result is a text such as <0 lines>, so the caller's comparison fails with the count instead of
// reading an element that is not there.
template <class... Pieces>
std::string logged(const Pieces&... pieces)
{
    LogCapture log;
    log_line(pieces...);
    const auto lines = log.lines();
    return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>";
}

TEST(LogLine, FloatsAsTheStreamPrintsThem)
{
    using F = std::numeric_limits<float>;
    // Several values sit where six significant digits change the notation: 123456 prints in full,
    // 1234567 becomes 1.23457e+06, and 999999.5 rounds up to 1e+06. The last value, just above 1,
    // must print as plain 1.
    const float cases[] = {0.0f,          -0.0f,          1.0f,           -1.5f,
                           20.2305f,      102.43f,        0.1f,           1e-5f,
                           123456.0f,     1234567.0f,     -9876543.0f,    3.40282e38f,
                           F::max(),      F::lowest(),    F::min(),       F::denorm_min(),
                           F::infinity(), -F::infinity(), F::quiet_NaN(), -F::quiet_NaN(),
                           F::epsilon(),  999999.5f,      0.000123456f,   1.00000012f};
    for (const float value : cases) {
        // Comparing texts instead of numbers also checks the sign of zero and NaN, which == on
        // floats cannot. The hexfloat in the message shows the exact value.
        EXPECT_EQ(logged("127.0.0.1:47808 get 0 ", 22220u, " value:", value),
                  streamed("127.0.0.1:47808 get 0 ", 22220u, " value:", value))
            << std::hexfloat << value;
    }
    const double doubles[] = {0.0, -0.0, 1e300, 5e-324, 2.0 / 3.0, std::nan("")};
    for (const double value : doubles) {
        EXPECT_EQ(logged("value:", value), streamed("value:", value)) << std::hexfloat << value;
    }
}

TEST(LogLine, IntegersAtTheirLimits)
{
    EXPECT_EQ(logged(std::numeric_limits<int>::min(), " ", std::numeric_limits<int>::max()),
              streamed(std::numeric_limits<int>::min(), " ", std::numeric_limits<int>::max()));
    EXPECT_EQ(logged("rvSize is ", std::numeric_limits<std::size_t>::max()),
              streamed("rvSize is ", std::numeric_limits<std::size_t>::max()));
    EXPECT_EQ(
        logged(std::numeric_limits<long long>::min(), std::numeric_limits<std::uint32_t>::max()),
        streamed(std::numeric_limits<long long>::min(), std::numeric_limits<std::uint32_t>::max()));
    EXPECT_EQ(logged(static_cast<short>(-7), static_cast<unsigned short>(65535)),
              streamed(static_cast<short>(-7), static_cast<unsigned short>(65535)));
}

// Characters and booleans print as the stream prints them (not as numbers).
TEST(LogLine, CharactersAndBooleans)
{
    EXPECT_EQ(logged('x', static_cast<unsigned char>('y'), true, false),
              streamed('x', static_cast<unsigned char>('y'), true, false));
}

// A line longer than the fast path's buffer is still written whole.
TEST(LogLine, LongLinesWhole)
{
    const std::string name(300, 'n');
    // The lengths step across 255 and 256 characters. In the second check the 300-character name
    // comes first, so the later pieces start beyond that point.
    for (const std::size_t length : {254u, 255u, 256u, 1000u}) {
        const std::string text(length, 'a');
        EXPECT_EQ(logged(text), text);
        EXPECT_EQ(logged("first:", name, " second:", text, " value:", 1.5f),
                  streamed("first:", name, " second:", text, " value:", 1.5f));
    }
}

// A host that changes std::cout's format or locale gets lines in that format.
class LogLineFormat : public ::testing::Test {
protected:
    // std::cout is shared by the whole process, so a format left behind would break later tests
    // that compare with a fresh stream. The flags and the precision of 6 are those a new stream
    // starts with.
    void TearDown() override
    {
        std::cout.flags(std::ios_base::dec | std::ios_base::skipws);
        std::cout.precision(6);
        std::cout.imbue(std::locale::classic());
    }
};

struct Grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return '\''; }
    // The string holds the character with value 3, not the digit: groups of three, so 1234567
    // becomes 1'234'567.
    std::string do_grouping() const override { return "\3"; }
    char do_decimal_point() const override { return ','; }
};

TEST_F(LogLineFormat, FollowsTheFlagsAndPrecisionOfStdCout)
{
    std::cout << std::hex << std::showpos;
    // showpos adds no sign to a hexadecimal integer, so only the float shows the plus.
    EXPECT_EQ(logged("id ", 255, " value:", 1.5f), "id ff value:+1.5");
    std::cout << std::dec << std::noshowpos << std::fixed;
    std::cout.precision(2);
    EXPECT_EQ(logged("value:", 20.2305f), "value:20.23");
}

TEST_F(LogLineFormat, FollowsTheLocaleOfStdCout)
{
    // The locale takes ownership of the facet and deletes it with its last user, so there is no
    // delete here.
    std::cout.imbue(std::locale(std::locale::classic(), new Grouping));
    EXPECT_EQ(logged("AI ", 1234567, " value:", 1234.5f), "AI 1'234'567 value:1'234,5");
}

}  // namespace
