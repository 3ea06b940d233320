#include "connection/PortMenuModel.h"

namespace travo {

int RebuildPortChoice(const std::vector<PortOffer>& offers, bool menuHadItems, PortChoice& choice) {
    if (!menuHadItems) {
        if (offers.empty()) {
            return -1;
        }
        choice.selectedPort = static_cast<std::uint32_t>(offers.front().number);
        choice.identity = offers.front().identity;
        return 0;
    }
    for (std::size_t k = 0; k < offers.size(); ++k) {
        if (choice.selectedPort != 0 && offers[k].identity == choice.identity) {
            choice.selectedPort = static_cast<std::uint32_t>(offers[k].number);
            return static_cast<int>(k);
        }
    }
    choice.selectedPort = 0;
    choice.identity.clear();
    return -1;
}

}  // namespace travo
