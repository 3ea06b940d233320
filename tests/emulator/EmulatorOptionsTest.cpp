#include "emulator/EmulatorOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace travo::emu {
namespace {

using Args = std::vector<std::string>;

TEST(EmulatorOptionsTest, DefaultsWithoutArguments) {
    const OptionsResult r = ParseOptions({});
    ASSERT_EQ(r.error, "");
    const EmulatorOptions& o = r.options;
    EXPECT_FALSE(o.com.has_value());
    EXPECT_EQ(o.identity.model, 61);
    EXPECT_EQ(o.identity.version, 0x12);
    EXPECT_FALSE(o.seed.has_value());
    EXPECT_FALSE(o.pieces);
    EXPECT_EQ(o.faults.dropFraction, 0.0);
    EXPECT_EQ(o.faults.corruptFraction, 0.0);
    EXPECT_FALSE(o.silentAfter.has_value());
    EXPECT_FALSE(o.hangupAfter.has_value());
    EXPECT_TRUE(o.registerCom);
    EXPECT_FALSE(o.quiet);
    EXPECT_FALSE(o.rejectWrites);
    EXPECT_FALSE(o.help);
}

TEST(EmulatorOptionsTest, GoodValuesAreTaken) {
    struct Case {
        Args args;
        std::function<bool(const EmulatorOptions&)> holds;
    };
    const std::vector<Case> cases = {
        {{"--com", "1"}, [](auto& o) { return o.com == 1; }},
        {{"--com=255"}, [](auto& o) { return o.com == 255; }},
        {{"--com", "0xC8"}, [](auto& o) { return o.com == 200; }},
        {{"--model", "0"}, [](auto& o) { return o.identity.model == 0; }},
        {{"--model=0x3d"}, [](auto& o) { return o.identity.model == 0x3D; }},
        {{"--version", "255"}, [](auto& o) { return o.identity.version == 255; }},
        {{"--version", "010"}, [](auto& o) { return o.identity.version == 10; }},  // not octal
        {{"--serial", "4294967295"}, [](auto& o) { return o.identity.serial == 4294967295u; }},
        {{"--serial", "0"}, [](auto& o) { return o.identity.serial == 0; }},
        {{"--seed", "18446744073709551615"},
         [](auto& o) { return o.seed == 18446744073709551615ull; }},
        {{"--pieces"}, [](auto& o) { return o.pieces; }},
        {{"--corrupt-crc", "0.25"}, [](auto& o) { return o.faults.corruptFraction == 0.25; }},
        {{"--drop=1"}, [](auto& o) { return o.faults.dropFraction == 1.0; }},
        {{"--drop", ".5"}, [](auto& o) { return o.faults.dropFraction == 0.5; }},
        {{"--silent-after", "2.5"}, [](auto& o) { return o.silentAfter == 2.5; }},
        {{"--hangup-after", "0"}, [](auto& o) { return o.hangupAfter == 0.0; }},
        {{"--no-register"}, [](auto& o) { return !o.registerCom; }},
        {{"--quiet"}, [](auto& o) { return o.quiet; }},
        {{"--reject-writes"}, [](auto& o) { return o.rejectWrites && !o.quiet; }},
        {{"-h"}, [](auto& o) { return o.help; }},
        {{"--help"}, [](auto& o) { return o.help; }},
        {{"--model", "1", "--model", "2"}, [](auto& o) { return o.identity.model == 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const OptionsResult r = ParseOptions(c.args);
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(c.holds(r.options));
    }
}

TEST(EmulatorOptionsTest, BadValuesAreRefusedWithAMessage) {
    const std::vector<Args> cases = {
        {"--com", "0"},
        {"--com", "256"},
        {"--com", "-1"},
        {"--com", "20x"},
        {"--com", ""},
        {"--com"},
        {"--model", "256"},
        {"--model", "0x"},
        {"--version", "1.5"},
        {"--serial", "4294967296"},
        {"--serial", "-1"},
        {"--serial", " 5"},
        {"--seed", "18446744073709551616"},
        {"--corrupt-crc", "1.01"},
        {"--corrupt-crc", "-0"},
        {"--drop", "nan"},
        {"--drop", "inf"},
        {"--drop", "0.5x"},
        {"--silent-after", "-1"},
        {"--hangup-after", "1e300"},
        {"--pieces=yes"},
        {"--reject-writes=1"},
        {"--reject-write"},
        {"--bogus"},
        {"-x"},
        {"--"},
        {"stray"},
        {"--com", "7", "--no-register"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_NE(ParseOptions(args).error, "");
    }
}

TEST(EmulatorOptionsTest, UsageNamesEveryOption) {
    const std::string usage = UsageText("travo-emulator");
    for (const char* option : {"--com", "--model", "--version", "--serial", "--seed", "--pieces",
                               "--corrupt-crc", "--drop", "--silent-after", "--hangup-after",
                               "--no-register", "--quiet", "--help", "--reject-writes"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace travo::emu
