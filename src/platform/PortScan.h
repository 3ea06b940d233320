#pragma once

#include <functional>
#include <vector>

#include "platform/ComNumbering.h"

namespace travo {

// Produces the COM port list shown in the port menu. The GUI holds one of these so tests can
// hand it a fixed list.
using PortLister = std::function<std::vector<ComPortEntry>()>;

// The serial devices of this machine and the ports registered in PortMapDirectory(), numbered.
// Nothing is opened: see ScanSysfsTty().
std::vector<ComPortEntry> ListComPorts();

}  // namespace travo
