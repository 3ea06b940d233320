/*
 * Checks the Portuguese display texts: model names by code, the version text from one byte, and
 * GMT and local date lines. It also checks the computed UTC calendar they rest on, which must
 * agree with the C library's gmtime over a span of thousands of years.
 */
#include "clock/CalendarTime.h"
#include "connection/DisplayTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

namespace travo {
namespace {

// The listed codes count 8 + 10 + 18 + 2 + 7 + 4 + 7 + 2 = 58. All 256 codes are then tried:
// listed ones get a real name of at most 17 bytes, and every other code falls back to "Erro
// Modelo".
TEST(NomeModelo, ExactlyTheListedCodesHaveNames) {
    std::set<int> named;
    for (int code : {1, 2, 3, 4, 5, 6, 7, 8}) named.insert(code);
    for (int code = 10; code <= 19; ++code) named.insert(code);
    for (int code = 21; code <= 38; ++code) named.insert(code);
    for (int code : {40, 41}) named.insert(code);
    for (int code = 44; code <= 50; ++code) named.insert(code);
    for (int code = 52; code <= 55; ++code) named.insert(code);
    for (int code = 57; code <= 63; ++code) named.insert(code);
    for (int code : {65, 66}) named.insert(code);
    ASSERT_EQ(named.size(), 58u);

    std::set<std::string_view> names;
    for (int code = 0; code <= 255; ++code) {
        const std::string_view name = NomeModelo(static_cast<std::uint8_t>(code));
        if (named.count(code)) {
            EXPECT_NE(name, "Erro Modelo") << code;
            EXPECT_LE(name.size(), 17u) << code;
            names.insert(name);
        } else {
            EXPECT_EQ(name, "Erro Modelo") << code;
        }
    }
    EXPECT_EQ(names.size(), 57u);  // 5 and 19 share one name
    EXPECT_EQ(NomeModelo(5), NomeModelo(19));
    EXPECT_EQ(NomeModelo(kSupportedModel), "TRAVO-MICRO");
}

// The high nibble is the major number and the low nibble is shown as two digits. An even low
// nibble reads "oficial" and an odd one "teste": 0x25 gives V2.05 and "teste". Only 0xFF reads
// "Inválida", while 0xFE still gives V15.14.
TEST(TextoVersao, NibblesAndParity) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x12, "V1.02 - (oficial)"}, {0x25, "V2.05 - (teste)"}, {0xFE, "V15.14 - (oficial)"},
        {0x10, "V1.00 - (oficial)"}, {0x11, "V1.01 - (teste)"}, {0x00, "V0.00 - (oficial)"},
        {0xFF, "Inválida"},
    };
    for (const auto& [version, text] : cases) {
        EXPECT_EQ(TextoVersao(version), text) << int(version);
    }
}

// The seconds are unsigned 32-bit, so 0x80000000 follows 0x7FFFFFFF by one second rather than
// wrapping before 1970, and 0xFFFFFFFF lands in 2106.
TEST(GmtDateText, KnownMoments) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "Quinta 1 de Janeiro de 1970  -  00:00:00  GMT\n"},
        {1600000000, "Domingo 13 de Setembro de 2020  -  12:26:40  GMT\n"},
        {1581033600, "Sexta 7 de Fevereio de 2020  -  00:00:00  GMT\n"},
        {1583020800, "Domingo 1 de Março de 2020  -  00:00:00  GMT\n"},
        {0x7FFFFFFF, "Terça 19 de Janeiro de 2038  -  03:14:07  GMT\n"},
        {0x80000000, "Terça 19 de Janeiro de 2038  -  03:14:08  GMT\n"},
        {0xFFFFFFFF, "Domingo 7 de Fevereio de 2106  -  06:28:15  GMT\n"},
        {1700000000, "Terça 14 de Novembro de 2023  -  22:13:20  GMT\n"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(GmtDateText(seconds), text) << seconds;
    }
}

// The UTC calendar is computed, not asked of the C library, so that a build with a 32-bit
// time_t (WebAssembly) gives the same dates: it must agree with the C library's wherever that
// one can tell, leap days, century years and moments before 1970 included.
TEST(UtcCalendar, AgreesWithTheCLibrarysCalendar) {
    std::vector<std::int64_t> moments = {0, -1, 86399, 86400, 951782400, 951868800, 4107542400,
                                         4107456000, -2208988800, -62135596800, 253402300799};
    // Steps of 7,777,777 seconds across plus and minus 70 billion seconds add about 18,000
    // moments, negative ones included.
    for (std::int64_t m = -70'000'000'000; m < 70'000'000'000; m += 7'777'777) {
        moments.push_back(m);
    }
    for (const std::int64_t moment : moments) {
        const auto asTimeT = static_cast<std::time_t>(moment);
        std::tm expected{};
#ifdef _WIN32
        // Windows' calendar tells nothing before 1970 or after 3000.
        if (gmtime_s(&expected, &asTimeT) != 0) {
            continue;
        }
#else
        // On every platform but Windows the C library must handle every moment, so a refusal there
        // fails the test instead of skipping.
        ASSERT_NE(gmtime_r(&asTimeT, &expected), nullptr) << moment;
#endif
        std::tm got{};
        // All eight fields are compared, weekday and day of the year included, not only the date
        // and time.
        ASSERT_TRUE(ToUtcCalendar(moment, got)) << moment;
        EXPECT_EQ(std::tie(got.tm_year, got.tm_mon, got.tm_mday, got.tm_hour, got.tm_min,
                           got.tm_sec, got.tm_wday, got.tm_yday),
                  std::tie(expected.tm_year, expected.tm_mon, expected.tm_mday, expected.tm_hour,
                           expected.tm_min, expected.tm_sec, expected.tm_wday, expected.tm_yday))
            << moment;
    }
    // The int64 extremes cannot be turned into a calendar year, and ToUtcCalendar reports false
    // instead of giving one.
    std::tm out{};
    EXPECT_FALSE(ToUtcCalendar(std::numeric_limits<std::int64_t>::max(), out));
    EXPECT_FALSE(ToUtcCalendar(std::numeric_limits<std::int64_t>::min(), out));
}

TEST(LocalDateText, FollowsTheMachinesTimeZone) {
    // The test programs run with TZ=UTC.
    EXPECT_EQ(LocalDateText(0x60000000), "Quinta 14 de Janeiro de 2021  -  08:25:36\n");
    // Six days, 23 hours, 59 minutes and 59 seconds after a midnight gives the last second of that
    // seventh day, with no shift because TZ is UTC.
    EXPECT_EQ(LocalDateText(1598918400 + 6 * 86400 + 3600 * 23 + 59 * 60 + 59),
              "Segunda 7 de Setembro de 2020  -  23:59:59\n");
}

// Plus and minus 2^62 seconds are too far out for a calendar year, so the fixed invalid text is
// returned.
TEST(LocalDateText, UnrepresentableMomentsSayInvalid) {
    EXPECT_EQ(LocalDateText(static_cast<std::time_t>(1) << 62), kInvalidDateText);
    EXPECT_EQ(LocalDateText(-(static_cast<std::time_t>(1) << 62)), kInvalidDateText);
}

}  // namespace
}  // namespace travo
