// What a page holds for a whole-configuration save or write, checked with the pages' rules.
#include "config/ProfileRules.h"

#include <gtest/gtest.h>

namespace travo::test {
namespace {

// Each case changes one thing from an all-empty page of record 13. With nothing typed and no
// button chosen, HoldsValue is false. A typed number, the first button's flag or a second-button
// selection on its own each make it true.
TEST(ProfileRules, APageHoldsAValueOnceAnythingIsFilledOrSelected) {
    const ConfigRecordDescriptor& curve = *FindConfigRecord(13);  // radio pair, number
    struct Case {
        const char* name;
        ConfigValues values;
        std::vector<bool> secondSelected;
        bool holds;
    };
    const Case cases[] = {
        {"never read", {{"", false}, {""}}, {false, false}, false},
        {"a number typed", {{"", false}, {"9"}}, {false, false}, true},
        {"first button", {{"", true}, {""}}, {false, false}, true},
        {"second button", {{"", false}, {""}}, {true, false}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HoldsValue(curve, c.values, c.secondSelected), c.holds) << c.name;
    }
}

TEST(ProfileRules, ApnTextsAreCheckedWithWhatLatin1CannotHold) {
    const ConfigRecordDescriptor& apn = *FindConfigRecord(kApnRecord);
    const ConfigValues values = {{"zap?"}, {""}, {""}};
    EXPECT_FALSE(CheckRecordValues(apn, values).has_value());
    // The texts alone pass. Only when CheckRecordValues is also told of a character Latin-1 cannot
    // hold in the first field does it fail, and its message starts with the record title, the
    // field and that character in quotes.
    const auto fault = CheckRecordValues(apn, values, {UnencodableChar{3, U'€'}, {}, {}});
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->rfind("CONFIGURAÇÃO DO SIMCARD APN: Campo APN com caractere não aceito: "
                           "\"€\"",
                           0),
              0u)
        << *fault;
}

}  // namespace
}  // namespace travo::test
