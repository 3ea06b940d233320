/*
 * Checks how the port menu's tick and selected port are rebuilt when the listed COM numbers
 * change, and how a menu item's text is formed.
 */
#include "connection/PortMenuModel.h"

#include <gtest/gtest.h>

namespace travo {
namespace {

// ticked is an index into listed, or -1. With menuHadItems false, the lowest listed port is
// chosen. Otherwise the chosen number is kept whenever it is listed, at whatever index, and
// selectedPort drops to 0 while it is absent.
TEST(RebuildPortChoice, Rules) {
    struct Case {
        const char* name;
        PortChoice before;
        std::vector<int> listed;
        bool menuHadItems;
        int ticked;
        std::uint32_t selected;
    };
    const Case cases[] = {
        {"first build: the lowest port", {}, {1, 40, 200}, false, 0, 1},
        {"first build, no ports", {}, {}, false, -1, 0},
        {"the same number is kept with lower ports appearing", {40, 40}, {1, 40, 200}, true, 1, 40},
        {"the number gone: nothing ticked", {40, 40}, {1, 200}, true, -1, 0},
        {"the number back: ticked again", {0, 200}, {1, 200}, true, 1, 200},
        {"nothing chosen in a filled menu stays so", {0, 0}, {1, 200}, true, -1, 0},
        {"an emptied menu chooses the lowest again", {0, 200}, {3, 7}, false, 0, 3},
        {"three-digit numbers", {255, 255}, {100, 255}, true, 1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortChoice choice = c.before;
        EXPECT_EQ(RebuildPortChoice(c.listed, c.menuHadItems, choice), c.ticked);
        EXPECT_EQ(choice.selectedPort, c.selected);
    }
}

// The choice of 200 survives two rebuilds without it, so plugging the port back in ticks it again
// without being chosen anew.
TEST(RebuildPortChoice, APortPulledAndPluggedBackIsTickedAgain) {
    PortChoice choice;
    ASSERT_EQ(RebuildPortChoice({1, 200}, false, choice), 0);
    ChoosePort(choice, 200);
    EXPECT_EQ(RebuildPortChoice({1}, true, choice), -1);
    EXPECT_EQ(choice.selectedPort, 0u);
    EXPECT_EQ(RebuildPortChoice({1}, true, choice), -1);
    EXPECT_EQ(RebuildPortChoice({1, 200}, true, choice), 1);
    EXPECT_EQ(choice.selectedPort, 200u);
}

TEST(PortMenuItemText, TheDescriptionShowsBesideTheDevice) {
    struct Case {
        int number;
        const char* device;
        const char* description;
        const char* text;
    };
    // A tab separates the COM name from the device. The description follows after a dash only when
    // it is not empty.
    const Case cases[] = {
        {77, "/dev/ttyUSB0", "FT232R USB UART", "COM77\t/dev/ttyUSB0 — FT232R USB UART"},
        {200, "/dev/pts/5", "", "COM200\t/dev/pts/5"},
        {3, "\\\\.\\COM3", "USB Serial Port [0403:6001]",
         "COM3\t\\\\.\\COM3 — USB Serial Port [0403:6001]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortMenuItemText(c.number, c.device, c.description), c.text);
    }
}

}  // namespace
}  // namespace travo
