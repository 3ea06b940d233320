#pragma once

#include <functional>
#include <vector>

#include "platform/ComNumbering.h"

namespace travo {

// Produces the COM port list shown in the port menu. The GUI holds one of these so tests can
// hand it a fixed list.
using PortLister = std::function<std::vector<ComPortEntry>()>;

// The serial ports of this machine, numbered, sorted by number. Nothing is opened.
// Linux (PortScan_linux.cpp): the devices found in sysfs and the ports registered in
// PortMapDirectory(), numbered as ComNumbering says (see ScanSysfsTty()).
// Windows (PortScan_win.cpp): SetupAPI's ports and HARDWARE\DEVICEMAP\SERIALCOMM, with the COM
// numbers Windows gave them.
std::vector<ComPortEntry> ListComPorts();

}  // namespace travo
