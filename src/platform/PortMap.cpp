/*
 * Parses a port-map entry name "COM<n>" into n, accepting only 1 to 255 written without leading
 * zeros.
 */
#include "platform/PortMap.h"

namespace travo {

std::optional<int> ComNumberFromName(const std::string& name) {
    // The size limits allow one to three digits, so the loop cannot overflow. The check on name[3]
    // refuses "COM0" and "COM07".
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
        return std::nullopt;
    }
    int number = 0;
    for (std::size_t k = 3; k < name.size(); ++k) {
        if (name[k] < '0' || name[k] > '9') {
            return std::nullopt;
        }
        number = number * 10 + (name[k] - '0');
    }
    // Three digits reach 999, so "COM256" passes the loop and is refused here.
    if (number < kMinComNumber || number > kMaxComNumber) {
        return std::nullopt;
    }
    return number;
}

}  // namespace travo
