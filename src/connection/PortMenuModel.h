#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace travo {

// A port offered in the port menu: its COM number and what identifies the device behind it.
struct PortOffer {
    int number = 0;
    std::string identity;
};

// The technician's choice of port, kept across rescans.
struct PortChoice {
    std::uint32_t selectedPort = 0;  // 0: none
    std::string identity;            // the device chosen, so a rescan can find it again
};

// The rule of a port menu rebuild. The first build, and a rebuild of an empty menu, choose the
// lowest port; a rebuild of a filled menu keeps the earlier choice while that same device is
// still offered, and otherwise leaves no port chosen. Returns the index of the item to tick,
// or -1. Offers are expected in ascending order of number.
int RebuildPortChoice(const std::vector<PortOffer>& offers, bool menuHadItems, PortChoice& choice);

}  // namespace travo
