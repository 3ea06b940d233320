#pragma once

#include <cstdint>

namespace travo {

// Decides when the tracker counts as gone: a status, identification or configuration reply
// renews it; the main polling tick counts it down.
struct ReplyWatch {
    static constexpr std::uint8_t kTicks = 5;

    bool replySeen = false;
    std::uint8_t replyWatch = 0;

    void Renew() {
        replySeen = true;
        replyWatch = kTicks;
    }
};

}  // namespace travo
