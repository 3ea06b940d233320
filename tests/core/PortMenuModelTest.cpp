#include "connection/PortMenuModel.h"

#include <gtest/gtest.h>

namespace travo {
namespace {

const PortOffer kUsb{40, "usb:0403:6001:A1:0"};
const PortOffer kSerial{1, "tty:ttyS0"};
const PortOffer kVirtual{200, "link:/dev/pts/3"};

TEST(RebuildPortChoice, FirstBuildChoosesTheLowestPort) {
    PortChoice choice;
    EXPECT_EQ(RebuildPortChoice({kSerial, kUsb, kVirtual}, false, choice), 0);
    EXPECT_EQ(choice.selectedPort, 1u);
    EXPECT_EQ(choice.identity, "tty:ttyS0");
}

TEST(RebuildPortChoice, NoPortsNoChoice) {
    PortChoice choice;
    EXPECT_EQ(RebuildPortChoice({}, false, choice), -1);
    EXPECT_EQ(choice.selectedPort, 0u);
}

TEST(RebuildPortChoice, RebuildKeepsTheSameDeviceEvenWithLowerPortsAppearing) {
    PortChoice choice{40, kUsb.identity};
    EXPECT_EQ(RebuildPortChoice({kSerial, kUsb, kVirtual}, true, choice), 1);
    EXPECT_EQ(choice.selectedPort, 40u);
}

TEST(RebuildPortChoice, RebuildWithTheDeviceGoneChoosesNothing) {
    PortChoice choice{40, kUsb.identity};
    EXPECT_EQ(RebuildPortChoice({kSerial, kVirtual}, true, choice), -1);
    EXPECT_EQ(choice.selectedPort, 0u);
    // ... and stays without a choice on the next rebuild of the filled menu.
    EXPECT_EQ(RebuildPortChoice({kSerial, kUsb, kVirtual}, true, choice), -1);
}

TEST(RebuildPortChoice, AnotherDeviceUnderTheSameNumberIsNotTheChoice) {
    PortChoice choice{200, "link:/dev/pts/3"};
    EXPECT_EQ(RebuildPortChoice({{200, "link:/dev/pts/9"}}, true, choice), -1);
    EXPECT_EQ(choice.selectedPort, 0u);
}

TEST(RebuildPortChoice, ThreeDigitNumbers) {
    PortChoice choice;
    EXPECT_EQ(RebuildPortChoice({{100, "a"}, {255, "b"}}, false, choice), 0);
    EXPECT_EQ(choice.selectedPort, 100u);
    choice = {255, "b"};
    EXPECT_EQ(RebuildPortChoice({{100, "a"}, {255, "b"}}, true, choice), 1);
    EXPECT_EQ(choice.selectedPort, 255u);
}

}  // namespace
}  // namespace travo
