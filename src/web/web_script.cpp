// Runs the browser's session natively over a script, one JSON object a line, and prints what
// the session answers after each line. The tests run the same script through the WebAssembly
// module and compare the answers, so both builds of the core are held to the same behaviour.
//
//   {"t": <ms>, "cmd": ...}   a command, as the page sends it
//   {"t": <ms>, "rx": "<hex>"} bytes received from the port
//   {"t": <ms>, "tick": true}  time has passed
//   {"t": <ms>, "file": "<hex>", "cmd": ...} bytes handed over with a command (a log to play)
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/WebSession.h"

namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

int main() {
    travo::web::WebSession session;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) {
            continue;
        }
        const nlohmann::json step = nlohmann::json::parse(line, nullptr, false);
        if (step.is_discarded()) {
            std::cerr << "not JSON: " << line << '\n';
            return 2;
        }
        const double now = step.value("t", 0.0);
        if (step.contains("rx")) {
            const std::vector<std::uint8_t> bytes = FromHex(step["rx"].get<std::string>());
            session.Received(bytes.data(), bytes.size(), now);
        } else if (step.contains("tick")) {
            session.Tick(now);
        } else {
            if (step.contains("file")) {
                const std::vector<std::uint8_t> bytes = FromHex(step["file"].get<std::string>());
                std::uint8_t* room = session.Buffer(bytes.size());
                std::copy(bytes.begin(), bytes.end(), room);
            }
            session.Command(line, now);
        }
        std::cout << session.Take() << '\n';
    }
    return 0;
}
