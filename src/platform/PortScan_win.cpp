#include "platform/PortScan.h"

#include <map>

#include "files/WinText.h"
#include "platform/PortMap.h"
#include "platform/Win32Calls.h"

// After windows.h (through Win32Calls.h).
#include <cfgmgr32.h>

// The COM ports of this machine with Windows' own numbers: the Ports class of SetupAPI (real
// and USB adapters, with their friendly name, manufacturer and USB identity), then every
// port in HARDWARE\DEVICEMAP\SERIALCOMM that SetupAPI does not know (virtual ports, and the
// ports Wine maps to host devices). Nothing is opened. A port over a Bluetooth link and a
// device Windows could not start are listed, and marked so (ComPortEntry::searchable()).
namespace travo {

namespace {

// "USB\VID_0403&PID_6001&REV_0600" gives "0403:6001"; anything else nothing.
std::string UsbIdentity(const std::string& hardwareId) {
    const auto vid = hardwareId.find("VID_");
    const auto pid = hardwareId.find("PID_");
    if (vid == std::string::npos || pid == std::string::npos || hardwareId.size() < pid + 8 ||
        hardwareId.size() < vid + 8) {
        return {};
    }
    return hardwareId.substr(vid + 4, 4) + ":" + hardwareId.substr(pid + 4, 4);
}

// "USB Serial Port (COM3)" gives "USB Serial Port": the number shows beside it already.
std::string WithoutComSuffix(std::string name, int number) {
    const std::string suffix = " (COM" + std::to_string(number) + ")";
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.erase(name.size() - suffix.size());
    }
    return name;
}

std::string DevicePathOf(int number) {
    return "\\\\.\\COM" + std::to_string(number);
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    return ::_wcsnicmp(text.c_str(), prefix, wcslen(prefix)) == 0;
}

// Serial ports over Bluetooth are enumerated by the Bluetooth stack (BTHENUM), whatever the
// language of their friendly name ("Porta serial padrão por link Bluetooth").
bool IsBluetooth(const PortDeviceRecord& device) {
    return StartsWithNoCase(device.enumerator, L"BTHENUM") ||
           StartsWithNoCase(device.instanceId, L"BTHENUM\\") ||
           StartsWithNoCase(device.hardwareId, L"BTHENUM\\");
}

// A device with a problem code (no driver, a driver that refused to start, a chip the driver
// refuses): Windows lists it, but it never opens.
bool HasProblem(const PortDeviceRecord& device) {
    ULONG status = 0;
    ULONG problem = 0;
    if (Win32().DevNodeStatus == nullptr ||
        Win32().DevNodeStatus(device.devInst, &status, &problem) != CR_SUCCESS) {
        return false;
    }
    return (status & DN_HAS_PROBLEM) != 0 && problem != 0;
}

void AddPortDevices(std::map<int, ComPortEntry>& ports) {
    for (const PortDeviceRecord& device : Win32().ListPortDevices()) {
        // Printer ports (LPT) are in this class too; only COM names count.
        const std::optional<int> number = ComNumberFromName(Utf8FromWide(device.portName));
        if (!number) {
            continue;
        }
        ComPortEntry entry;
        entry.number = *number;
        entry.devicePath = DevicePathOf(*number);
        entry.identity = "setupapi:" + Utf8FromWide(device.instanceId);
        std::string description = WithoutComSuffix(Utf8FromWide(device.friendlyName), *number);
        const std::string maker = Utf8FromWide(device.maker);
        if (!maker.empty() && description.find(maker) == std::string::npos) {
            description += description.empty() ? maker : " — " + maker;
        }
        const std::string usb = UsbIdentity(Utf8FromWide(device.hardwareId));
        if (!usb.empty()) {
            description += description.empty() ? usb : " [" + usb + "]";
        }
        entry.bluetooth = IsBluetooth(device);
        entry.notStarted = HasProblem(device);
        // What the port is, where every list shows it.
        if (entry.bluetooth && description.find("Bluetooth") == std::string::npos) {
            description += description.empty() ? "Bluetooth" : " (Bluetooth)";
        }
        if (entry.notStarted) {
            description += description.empty() ? "não iniciado" : " (não iniciado)";
        }
        entry.description = description;
        ports[*number] = entry;
    }
}

void AddSerialCommPorts(std::map<int, ComPortEntry>& ports) {
    for (const SerialCommRecord& name : Win32().ListSerialComm()) {
        const std::optional<int> number = ComNumberFromName(Utf8FromWide(name.portName));
        if (!number || ports.count(*number) != 0) {
            continue;
        }
        ComPortEntry entry;
        entry.number = *number;
        entry.devicePath = DevicePathOf(*number);
        entry.identity = "serialcomm:" + Utf8FromWide(name.valueName);
        // The Bluetooth stack's own names, where SetupAPI did not say more.
        entry.bluetooth = name.valueName.find(L"BthModem") != std::wstring::npos;
        if (entry.bluetooth) {
            entry.description = "Bluetooth";
        }
        ports[*number] = entry;
    }
}

}  // namespace

std::vector<ComPortEntry> ListComPorts() {
    std::map<int, ComPortEntry> ports;
    AddPortDevices(ports);
    AddSerialCommPorts(ports);
    std::vector<ComPortEntry> list;
    list.reserve(ports.size());
    for (auto& [number, entry] : ports) {
        list.push_back(std::move(entry));
    }
    return list;
}

std::vector<std::string> PortChangeFolders() {
    return {};
}

}  // namespace travo
