#include "config/ApnCommand.h"

namespace travo {

std::string BuildApnCommand(std::string_view apn, std::string_view userName,
                            std::string_view password) {
    // The four forms "AT+CFG#apn,%s,%s,%s#\r", "AT+CFG#apn,%s,,%s#\r", "AT+CFG#apn,%s,%s,#\r"
    // and "AT+CFG#apn,%s,,#\r" all come down to the three texts between the separators.
    std::string command = "AT+CFG#apn,";
    command.append(apn);
    command.push_back(',');
    command.append(userName);
    command.push_back(',');
    command.append(password);
    command.append("#\r");
    return command;
}

std::size_t FindRefusedApnByte(std::string_view latin1) {
    for (std::size_t at = 0; at < latin1.size(); ++at) {
        const auto byte = static_cast<unsigned char>(latin1[at]);
        if (byte == ',' || byte == '#' || byte < 0x20 || byte == 0x7F) {
            return at;
        }
    }
    return std::string_view::npos;
}

}  // namespace travo
