#include "emulator/ApnCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace travo::emu {
namespace {

TEST(ApnCommandTest, WellFormedCommandsGiveTheirThreeFields) {
    const std::string thirty(30, 'z');
    struct Case {
        std::string line;
        std::string apn, user, password;
    };
    const std::vector<Case> cases = {
        {"AT+CFG#apn,zap.vivo.com.br,vivo,vivo#", "zap.vivo.com.br", "vivo", "vivo"},
        {"AT+CFG#apn,a,,#", "a", "", ""},
        {"AT+CFG#apn,a,,p#", "a", "", "p"},
        {"AT+CFG#apn,a,u,#", "a", "u", ""},
        {"AT+CFG#apn," + thirty + "," + thirty + "," + thirty + "#", thirty, thirty, thirty},
        {"AT+CFG#apn,my apn, u , p #", "my apn", " u ", " p "},
        {"AT+CFG#apn,conex\xE3o,jos\xE9,\xE7\xE7#", "conex\xE3o", "jos\xE9", "\xE7\xE7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(IsApnCommand(c.line));
        const std::optional<ApnSettings> fields = ParseApnCommand(c.line);
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(fields->apn, c.apn);
        EXPECT_EQ(fields->user, c.user);
        EXPECT_EQ(fields->password, c.password);
    }
}

TEST(ApnCommandTest, MalformedApnCommandsAreRefused) {
    const std::string over(31, 'o');
    const std::vector<std::string> cases = {
        "AT+CFG#apn,,u,p#",                       // empty APN
        "AT+CFG#apn,,,#",                         // empty APN
        "AT+CFG#apn," + over + ",u,p#",           // 31-byte APN
        "AT+CFG#apn,a," + over + ",p#",           // 31-byte user name
        "AT+CFG#apn,a,u," + over + "#",           // 31-byte password
        "AT+CFG#apn,a,u,p",                       // no closing '#'
        "AT+CFG#apn,a,,",                         // no closing '#'
        "AT+CFG#apn,a,u,p,#",                     // extra comma
        "AT+CFG#apn,a,u,p,x#",                    // a fourth field
        "AT+CFG#apn,a,u#",                        // two fields
        "AT+CFG#apn,a#",                          // one field
        "AT+CFG#apn#",                            // no fields
        "AT+CFG#apn",                             // nothing after the name
        "AT+CFG#apna,u,p#",                       // no comma after the name
        "AT+CFG#apn,a#b,u,p#",                    // '#' inside a field
        "AT+CFG#apn,a,u,p##",                     // '#' inside the last field
        "AT+CFG#apn,a,u,p#x",                     // something after the closing '#'
        "AT+CFG#apn,a,u,p# ",                     // a blank after the closing '#'
        std::string("AT+CFG#apn,a\0b,u,p#", 19),  // a zero byte would cut the text short
    };
    for (const auto& line : cases) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(IsApnCommand(line));
        EXPECT_FALSE(ParseApnCommand(line).has_value());
    }
}

TEST(ApnCommandTest, OtherTextCommandsAreNotApnCommands) {
    for (const std::string line : {"AT+CFG#1#", "AT+CFG#APN,a,,#", "AT+CFG#ap,a,,#", "AT+CFG",
                                   "AT+GPS?", "at+cfg#apn,a,,#", " AT+CFG#apn,a,,#"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(IsApnCommand(line));
        EXPECT_FALSE(ParseApnCommand(line).has_value());
    }
}

}  // namespace
}  // namespace travo::emu
