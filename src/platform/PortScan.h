#pragma once

#include <functional>
#include <string>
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

// Folders whose changes mean that ports came or went, for a window to watch while its port is
// closed: on Linux the port-map directory and /dev; on Windows none (the port menu is listed
// again each time it is opened).
std::vector<std::string> PortChangeFolders();

}  // namespace travo
