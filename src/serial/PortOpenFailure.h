#pragma once

#include <cstdint>

namespace travo {

// Why a port did not open, for the technician.
enum class PortOpenFailure : std::uint8_t {
    None,
    DeviceGone,  // no device path, or no device node there
    Permission,  // the user may not read and write the device
    Busy,        // another program (or another port of ours) holds it
    Other,
};

}  // namespace travo
