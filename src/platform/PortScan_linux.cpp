/*
 * Numbers the serial devices sysfs shows against the port map's registrations, and names the
 * port-map directory and /dev as the folders to watch.
 */
#include "platform/PortScan.h"

#include "platform/PortMap.h"
#include "platform/SysfsTtyScan.h"

namespace travo {

std::vector<ComPortEntry> ListComPorts() {
    return AssignComNumbers(ScanSysfsTty(), ReadPortMap(PortMapDirectory()));
}

std::vector<std::string> PortChangeFolders() {
    return {PortMapDirectory().string(), "/dev"};
}

}  // namespace travo
