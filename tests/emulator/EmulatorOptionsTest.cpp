/*
 * Checks the emulator's command-line parsing through ParseOptions and UsageText. One test covers
 * the defaults an empty argument list yields. One runs a table of accepted argument lists, each
 * paired with a predicate on the parsed options. One runs a table of argument lists that must come
 * back with a non-empty error. The last checks that the usage text mentions every option name. A
 * parse counts as successful exactly when its error string is empty, and both table tests print
 * each case's arguments through SCOPED_TRACE so that a failure names its case.
 */
#include "emulator/EmulatorOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace travo::emu {
namespace {

using Args = std::vector<std::string>;

// These are the values every other case starts from. Model 61 and version 0x12 are also what the
// program test reads back from an emulator started without arguments.
TEST(EmulatorOptionsTest, DefaultsWithoutArguments) {
    const OptionsResult r = ParseOptions({});
    // ASSERT rather than EXPECT, so a refused empty list stops here instead of producing a run of
    // field mismatches.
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
    // Registration of a COM link is on unless turned off; the table below shows --no-register
    // clearing it.
    EXPECT_TRUE(o.registerCom);
    EXPECT_FALSE(o.quiet);
    EXPECT_FALSE(o.rejectWrites);
    EXPECT_FALSE(o.help);
    EXPECT_FALSE(o.bootloaderModel.has_value());
    EXPECT_FALSE(o.lineRate.has_value());
    // A latency of 0 ms is the program test's contrast case, where replies are not held back.
    EXPECT_EQ(o.adapterLatencyMs, 0);
}

// Shows each form the parser takes. A value may be separate or joined by '=', and may be decimal
// or 0x-prefixed hex. Leading zeros stay decimal ("010" gives 10). Range ends are accepted, such
// as serial 4294967295 and seed 18446744073709551615. A repeated option keeps its last value
// (--model 1 then --model 2 gives 2). --reject-writes does not imply --quiet, and --bl-firmware-id
// is accepted before --bootloader.
TEST(EmulatorOptionsTest, GoodValuesAreTaken) {
    struct Case {
        Args args;
        // Returns true when the case's expectation holds for the parsed options; generic lambdas
        // taking auto& convert to this function type.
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
        {{"--bootloader", "37"}, [](auto& o) { return o.maxBaud == 921600; }},
        {{"--bootloader", "37", "--max-baud", "460800"},
         [](auto& o) { return o.maxBaud == 460800; }},
        {{"--bootloader", "37", "--max-baud=115200"}, [](auto& o) { return o.maxBaud == 115200; }},
        {{"--bootloader", "37", "--bl-lose-rate-check"},
         [](auto& o) { return o.bootFaults.loseRateCheck; }},
        {{"--bootloader", "37", "--bl-lose-verdict"},
         [](auto& o) { return o.bootFaults.loseVerdict && !o.bootFaults.loseTransferEnd; }},
        {{"--bootloader", "37", "--bl-lose-transfer-end"},
         [](auto& o) { return o.bootFaults.loseTransferEnd && !o.bootFaults.loseVerdict; }},
        {{"--bootloader", "37", "--bl-raised-corrupt", "0.5"},
         [](auto& o) { return o.bootFaults.raisedCorruptFraction == 0.5; }},
        {{"-h"}, [](auto& o) { return o.help; }},
        {{"--help"}, [](auto& o) { return o.help; }},
        {{"--model", "1", "--model", "2"}, [](auto& o) { return o.identity.model == 2; }},
        {{"--line-rate", "9600"}, [](auto& o) { return o.lineRate == 9600u; }},
        {{"--line-rate=50"}, [](auto& o) { return o.lineRate == 50u; }},
        {{"--line-rate", "4000000"}, [](auto& o) { return o.lineRate == 4000000u; }},
        {{"--adapter-latency", "16"}, [](auto& o) { return o.adapterLatencyMs == 16; }},
        {{"--adapter-latency=0"}, [](auto& o) { return o.adapterLatencyMs == 0; }},
        {{"--adapter-latency", "255", "--line-rate", "115200"},
         [](auto& o) { return o.adapterLatencyMs == 255 && o.lineRate == 115200u; }},
        {{"--adapter-latency", "0x10", "--pieces"},
         [](auto& o) { return o.adapterLatencyMs == 16 && o.pieces; }},
        {{"--bootloader", "37"},
         [](auto& o) {
             // These are the values that come with --bootloader alone: one second of write time,
             // verdict 8, start not refused and, from the first bootloader case, a maximum baud of
             // 921600. The next case shows the bootloader model also takes hex (0x33 gives 51).
             return o.bootloaderModel == 37 && o.bootWriteSeconds == 1.0 &&
                    o.bootFaults.verdict == 8 && !o.bootFaults.refuseStart;
         }},
        {{"--bootloader", "0x33", "--bl-write-time", "0"},
         [](auto& o) { return o.bootloaderModel == 51 && o.bootWriteSeconds == 0.0; }},
        {{"--bootloader", "37", "--bl-refuse-start"},
         [](auto& o) { return o.bootFaults.refuseStart; }},
        {{"--bl-firmware-id", "0xBEEF", "--bootloader", "37"},
         [](auto& o) { return o.bootFaults.firmwareId == 0xBEEF; }},
        {{"--bootloader", "37", "--bl-silent-identification"},
         [](auto& o) { return o.bootFaults.silentIdentification; }},
        {{"--bootloader", "37", "--bl-stop-after", "0"},
         [](auto& o) { return o.bootFaults.stopAfter == 0; }},
        {{"--bootloader", "37", "--bl-refuse-packet=2614"},
         [](auto& o) { return o.bootFaults.refusePacket == 2614; }},
        {{"--bootloader", "37", "--bl-late-answer", "3"},
         [](auto& o) { return o.bootFaults.lateAnswer == 3 && !o.bootFaults.refusePacket; }},
        {{"--bootloader", "37", "--bl-request-out-of-order"},
         [](auto& o) { return o.bootFaults.outOfOrder; }},
        {{"--bootloader", "37", "--bl-request-past-end"},
         [](auto& o) { return o.bootFaults.pastEnd; }},
        {{"--bootloader", "37", "--bl-ignore-cancel"},
         [](auto& o) { return o.bootFaults.ignoreCancel; }},
        {{"--bootloader", "37", "--bl-verdict", "12"},
         [](auto& o) { return o.bootFaults.verdict == 12; }},
    };
    // Each case is parsed on its own, so no option carries over from one case into the next.
    for (const auto& c : cases) {
        // The printed argument list marks which case a failing predicate belongs to, since the
        // predicate itself reports only true or false.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const OptionsResult r = ParseOptions(c.args);
        // A refused case ends the test here, before its predicate reads the options.
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(c.holds(r.options));
    }
}

// Covers values just outside a range (--com 0 and 256, --line-rate 49 and 4000001, --max-baud
// 57600). It also covers text that only starts as a number ("20x", "0.5x", "0x"), a leading space,
// empty and missing values, negative zero, nan and inf. Further cases are '=' on a flag, unknown
// or misspelled options, a bare "--" and a stray word. The rest are refused combinations: --com
// with --no-register, --line-rate with --pieces, and any --bl- option or --max-baud without
// --bootloader.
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
        {"--line-rate", "49"},
        {"--line-rate", "4000001"},
        {"--line-rate", "9600.5"},
        {"--line-rate", "9600", "--pieces"},
        {"--adapter-latency", "256"},
        {"--adapter-latency", "-1"},
        {"--adapter-latency", "1.5"},
        {"--adapter-latency", ""},
        {"--adapter-latency"},
        {"--bootloader", "256"},
        {"--bootloader"},
        {"--bl-verdict", "5"},  // faults need the bootloader
        {"--bl-refuse-start"},
        {"--bl-ignore-cancel", "--model", "37"},
        {"--bootloader", "37", "--bl-verdict", "256"},
        {"--bootloader", "37", "--bl-stop-after", "65536"},
        {"--bootloader", "37", "--bl-refuse-packet", "0"},
        {"--bootloader", "37", "--bl-firmware-id", "-1"},
        {"--bootloader", "37", "--bl-write-time", "3601"},
        {"--bootloader", "37", "--bl-refuse-start=1"},
        {"--max-baud", "460800"},  // needs the bootloader
        {"--bootloader", "37", "--max-baud", "57600"},
        {"--bootloader", "37", "--max-baud", "4000001"},
        {"--bootloader", "37", "--bl-raised-corrupt", "1.5"},
        {"--bootloader", "37", "--bl-lose-rate-check=1"},
        {"--bl-lose-verdict"},  // needs the bootloader
        {"--bootloader", "37", "--bl-lose-transfer-end=1"},
    };
    // Only that some error text is produced is checked, not its wording, so messages can change
    // freely.
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_NE(ParseOptions(args).error, "");
    }
}

// The list repeats the option names exercised above, so an option the parser gains without usage
// text shows up here once it is added to the list.
TEST(EmulatorOptionsTest, UsageNamesEveryOption) {
    // UsageText is given the program name that heads the usage; only the option names inside the
    // result are checked.
    const std::string usage = UsageText("travo-emulator");
    for (const char* option : {"--com",
                               "--model",
                               "--version",
                               "--serial",
                               "--seed",
                               "--pieces",
                               "--corrupt-crc",
                               "--drop",
                               "--silent-after",
                               "--hangup-after",
                               "--no-register",
                               "--quiet",
                               "--help",
                               "--reject-writes",
                               "--line-rate",
                               "--adapter-latency",
                               "--bootloader",
                               "--bl-write-time",
                               "--max-baud",
                               "--bl-lose-rate-check",
                               "--bl-lose-verdict",
                               "--bl-lose-transfer-end",
                               "--bl-raised-corrupt",
                               "--bl-refuse-start",
                               "--bl-firmware-id",
                               "--bl-silent-identification",
                               "--bl-stop-after",
                               "--bl-refuse-packet",
                               "--bl-request-out-of-order",
                               "--bl-request-past-end",
                               "--bl-ignore-cancel",
                               "--bl-verdict"}) {
        // Matching is by substring anywhere in the text; streaming the option adds the missing
        // name to the failure message.
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace travo::emu
