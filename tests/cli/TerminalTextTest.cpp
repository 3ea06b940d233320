// What travo-cli lets reach a terminal of a text it did not write: the characters, never a
// command to the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/CliText.h"

namespace travo::cli {
namespace {

std::string Clean(const std::string& text) {
    std::string out = "|";  // appended to, not replaced
    AppendTerminalText(out, text);
    return out;
}

TEST(TerminalText, ControlsBecomeSpacesAndBrokenUtf8TheReplacementCharacter) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "COM3 Versão → nova", "|COM3 Versão → nova"},
        {"CSI", "COM3\x1b[2J\x1b[31mFALSO\x1b[0m", "|COM3 [2J [31mFALSO [0m"},
        {"OSC with BEL", "\x1b]0;titulo\x07!", "| ]0;titulo !"},
        {"line breaks, tab, backspace, DEL", "a\r\nb\tc\x08\x7f", "|a  b c  "},
        {"C1 CSI and NEL",
         "a\xC2\x9B"
         "31m\xC2\x85z",
         "|a 31m z"},
        {"Latin-1 after C1 kept", "\xC2\xA0\xC3\xA7", "|\xC2\xA0\xC3\xA7"},
        {"bidirectional override and isolate", "ok\xE2\x80\xAEgol\xE2\x81\xA6x", "|ok gol x"},
        {"a lone C1 byte",
         "a\x9B"
         "31m",
         "|a\xEF\xBF\xBD"
         "31m"},
        {"a cut sequence at the end", "fim\xC3", "|fim\xEF\xBF\xBD"},
        {"an overlong ESC", "a\xC0\x9B", "|a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", "\xED\xA0\x80", "|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"four bytes kept", "\xF0\x9F\x9A\x97", "|\xF0\x9F\x9A\x97"},
        {"NUL", std::string("a\0b", 3), "|a b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Clean(c.text), c.shown) << c.name;
    }
}

// A USB adapter names itself: travo-cli ports shows the name, never runs it.
TEST(TerminalText, ThePortListShowsADevicesNameAsText) {
    ComPortEntry port;
    port.number = 7;
    port.devicePath = "/dev/ttyUSB0";
    port.description = "FTDI\x1b]0;hacked\x07\x1b[2J";
    EXPECT_EQ(PortsText({port}), QStringLiteral("COM7\t/dev/ttyUSB0\tFTDI ]0;hacked  [2J\n"));
}

}  // namespace
}  // namespace travo::cli
