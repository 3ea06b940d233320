/*
 * Checks that BuildApnCommand joins APN, user and password into one AT+CFG#apn line ending in a
 * carriage return, with empty texts left as empty fields, and that FindRefusedApnByte returns the
 * index of the first comma, '#' or control byte, or npos when none is found.
 */
#include "config/ApnCommand.h"

#include <gtest/gtest.h>

namespace travo {
namespace {

TEST(BuildApnCommand, FourFormsByWhichTextsAreEmpty) {
    struct Case {
        const char* apn;
        const char* user;
        const char* password;
        const char* command;
    };
    const Case cases[] = {
        {"a", "", "", "AT+CFG#apn,a,,#\r"},
        {"internet", "", "secret", "AT+CFG#apn,internet,,secret#\r"},
        {"internet", "tim", "", "AT+CFG#apn,internet,tim,#\r"},
        {"zap.vivo.com.br", "vivo", "vivo", "AT+CFG#apn,zap.vivo.com.br,vivo,vivo#\r"},
        // Latin-1 bytes pass unchanged: "ação" is 61 E7 E3 6F on the wire.
        {"a\xE7\xE3o", "", "", "AT+CFG#apn,a\xE7\xE3o,,#\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildApnCommand(c.apn, c.user, c.password), c.command) << c.apn;
    }
}

TEST(BuildApnCommand, LongestTextsFitTheTrackersLine) {
    const std::string thirty(30, 'z');
    const std::string command = BuildApnCommand(thirty, thirty, thirty);
    // 11 bytes of "AT+CFG#apn,", plus 30 + 1 + 30 + 1 + 30 for the texts and their commas, plus
    // '#' and '\r', gives 105.
    EXPECT_EQ(command.size(), 105u);
    EXPECT_EQ(command.back(), '\r');
}

TEST(FindRefusedApnByte, SeparatorsAndControlCharacters) {
    struct Case {
        std::string text;
        std::size_t at;
    };
    // Bytes at or above 0x80 and the space are accepted; only ',', '#', bytes below 0x20 and 0x7F
    // are refused.
    const Case cases[] = {
        {"", std::string::npos},
        {"zap.vivo.com.br", std::string::npos},
        {"user name-_@!$%&*()", std::string::npos},
        {"a\xE7\xE3o \xFF\xA0", std::string::npos},
        {"a,b", 1},
        {"#", 0},
        {"abc#,", 3},
        {"ab\r", 2},
        {"ab\ncd", 2},
        {std::string("a\0b", 3), 1},
        {"x\x7F", 1},
        {"\x1F", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindRefusedApnByte(c.text), c.at) << c.text;
    }
}

}  // namespace
}  // namespace travo
