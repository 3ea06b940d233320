/*
 * Keeps the ticked serial port across menu rebuilds. RebuildPortChoice picks the item to tick from
 * the listed COM numbers and the remembered wanted port, ChoosePort records a technician's pick,
 * and PortMenuItemText labels each item.
 */
#include "connection/PortMenuModel.h"

namespace travo {

int RebuildPortChoice(const std::vector<int>& numbers, bool menuHadItems, PortChoice& choice) {
    // On a first build or a rebuild of an empty menu, the first number is chosen and becomes the
    // wanted port as well: {3, 7} ticks COM3 at index 0. A filled menu with no wanted port, or an
    // empty list, ticks nothing.
    if (!menuHadItems || choice.wantedPort == 0) {
        if (menuHadItems || numbers.empty()) {
            choice.selectedPort = 0;
            return -1;
        }
        ChoosePort(choice, static_cast<std::uint32_t>(numbers.front()));
        return 0;
    }
    // Searches linearly for the wanted port: wanted 7 in {3, 7} returns 1. When it is absent only
    // selectedPort is cleared, so wantedPort is ticked again once it reappears.
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        if (static_cast<std::uint32_t>(numbers[k]) == choice.wantedPort) {
            choice.selectedPort = choice.wantedPort;
            return static_cast<int>(k);
        }
    }
    choice.selectedPort = 0;
    return -1;
}

void ChoosePort(PortChoice& choice, std::uint32_t number) {
    choice.selectedPort = number;
    choice.wantedPort = number;
}

std::string PortMenuItemText(int number, std::string_view devicePath,
                             std::string_view description) {
    std::string text = "COM" + std::to_string(number) + "\t";
    text += devicePath;
    if (!description.empty()) {
        text += " — ";
        text += description;
    }
    return text;
}

}  // namespace travo
