#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace travo {

// The technician's choice of port, kept across rescans by its COM number (the numbering itself
// follows the device, see ComNumbering).
struct PortChoice {
    std::uint32_t selectedPort = 0;  // the port ticked now; 0: none
    // The port the technician chose last (or the first build chose): while its number is not
    // listed nothing is ticked, and it is ticked again as soon as it is listed again, so an
    // adapter pulled out and plugged back in, or an emulator restarted, is found again.
    std::uint32_t wantedPort = 0;
};

// The rule of a port menu rebuild over the listed COM numbers (ascending). The first build, and
// a rebuild of an empty menu, choose the lowest port; a rebuild of a filled menu ticks the wanted
// port while its number is listed, and otherwise ticks nothing. Returns the index of the item to
// tick, or -1.
int RebuildPortChoice(const std::vector<int>& numbers, bool menuHadItems, PortChoice& choice);

// The technician ticks a port.
void ChoosePort(PortChoice& choice, std::uint32_t number);

// The text of a port's menu item: "COM<n>", then, in the menu's shortcut column, the device and
// its description when it has one: "COM77\t/dev/ttyUSB0 — FT232R USB UART". Menus show no
// tooltips, so the description must sit where the technician sees it. UTF-8.
std::string PortMenuItemText(int number, std::string_view devicePath, std::string_view description);

}  // namespace travo
