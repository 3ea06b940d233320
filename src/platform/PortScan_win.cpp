#include "platform/PortScan.h"

#include <map>

#include <windows.h>
// After windows.h.
#include <devguid.h>
#include <setupapi.h>

#include "files/WinText.h"
#include "platform/PortMap.h"

// The COM ports of this machine with Windows' own numbers: the Ports class of SetupAPI (real
// and USB adapters, with their friendly name, manufacturer and USB identity), then every
// port in HARDWARE\DEVICEMAP\SERIALCOMM that SetupAPI does not know (virtual ports, and the
// ports Wine maps to host devices). Nothing is opened.
namespace travo {

namespace {

std::wstring RegistryText(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ || bytes == 0) {
        return {};
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()),
                           &bytes) != ERROR_SUCCESS) {
        return {};
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

// A device property as text (the first string of a list).
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                             reinterpret_cast<BYTE*>(buffer),
                                             sizeof buffer - sizeof(wchar_t), nullptr)) {
        return {};
    }
    return Utf8FromWide(std::wstring_view(buffer, wcsnlen(buffer, std::size(buffer))));
}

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

void AddSetupApiPorts(std::map<int, ComPortEntry>& ports) {
    HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        // Printer ports (LPT) are in this class too; only COM names count.
        const std::optional<int> number =
            ComNumberFromName(Utf8FromWide(RegistryText(key, L"PortName")));
        ::RegCloseKey(key);
        if (!number) {
            continue;
        }
        wchar_t instance[512] = {};
        ::SetupDiGetDeviceInstanceIdW(set, &device, instance, std::size(instance) - 1, nullptr);

        ComPortEntry entry;
        entry.number = *number;
        entry.devicePath = DevicePathOf(*number);
        entry.identity = "setupapi:" + Utf8FromWide(instance);
        std::string description =
            WithoutComSuffix(DeviceProperty(set, device, SPDRP_FRIENDLYNAME), *number);
        const std::string maker = DeviceProperty(set, device, SPDRP_MFG);
        if (!maker.empty() && description.find(maker) == std::string::npos) {
            description += description.empty() ? maker : " — " + maker;
        }
        const std::string usb = UsbIdentity(DeviceProperty(set, device, SPDRP_HARDWAREID));
        if (!usb.empty()) {
            description += description.empty() ? usb : " [" + usb + "]";
        }
        entry.description = description;
        ports[*number] = entry;
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

void AddSerialCommPorts(std::map<int, ComPortEntry>& ports) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD nameLength = std::size(name);
        wchar_t data[64] = {};
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = ::RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataBytes);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        const std::optional<int> number = ComNumberFromName(
            Utf8FromWide(std::wstring_view(data, wcsnlen(data, std::size(data)))));
        if (!number || ports.count(*number) != 0) {
            continue;
        }
        ComPortEntry entry;
        entry.number = *number;
        entry.devicePath = DevicePathOf(*number);
        entry.identity = "serialcomm:" + Utf8FromWide(std::wstring_view(name, nameLength));
        ports[*number] = entry;
    }
    ::RegCloseKey(key);
}

}  // namespace

std::vector<ComPortEntry> ListComPorts() {
    std::map<int, ComPortEntry> ports;
    AddSetupApiPorts(ports);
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
