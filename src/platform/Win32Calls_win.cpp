/*
 * Fills the port-list slots of the call table with the system's own implementations.
 * SystemPortDevices walks the present devices of the Ports setup class, reading each one's
 * PortName from its device registry key and its text properties through SetupAPI. SystemSerialComm
 * reads every string value of the SERIALCOMM key, and SystemDevNodeStatus forwards to the
 * configuration manager. The COM-port watch registers a heap-held ComPortWatch as the notification
 * context, and that object lives until SystemUnwatchComPorts deletes it.
 */
#include "platform/Win32Calls.h"

#include <iterator>

// After windows.h.
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

// The system's own side of the table: the serial functions of kernel32 (set where the table is
// declared), and the walks of the Ports class, of HARDWARE\DEVICEMAP\SERIALCOMM and the
// configuration manager's word on a device.
namespace travo {
namespace {

// Reads a REG_SZ value in two calls: the first asks only for its size in bytes and the second
// fills the buffer. Any other type, a missing value or an empty one gives an empty string.
std::wstring RegistryText(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ || bytes == 0) {
        return {};
    }
    // The buffer has one wchar_t more than the reported size, and that slot stays zero, so a value
    // stored without its terminator still ends in one. For example, "COM4" stored with its
    // terminator is 10 bytes, which gives 6 slots; the resize below cuts these back to the 4
    // letters.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()),
                           &bytes) != ERROR_SUCCESS) {
        return {};
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

// A device property as text (the first string of a list).
std::wstring DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[512] = {};
    DWORD type = 0;
    // The size passed is one wchar_t short of the buffer, so its last slot stays zero and wcsnlen
    // always stops. For a list property such as the hardware IDs, the first null ends the first
    // string. A property too long for the buffer fails and gives an empty string.
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                             reinterpret_cast<BYTE*>(buffer),
                                             sizeof buffer - sizeof(wchar_t), nullptr)) {
        return {};
    }
    return std::wstring(buffer, wcsnlen(buffer, std::size(buffer)));
}

std::vector<PortDeviceRecord> SystemPortDevices() {
    std::vector<PortDeviceRecord> devices;
    HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return devices;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // The loop ends at the first index SetupDiEnumDeviceInfo rejects. cbSize has to be set before
    // the first call.
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        PortDeviceRecord record;
        record.portName = RegistryText(key, L"PortName");
        ::RegCloseKey(key);
        wchar_t instance[512] = {};
        ::SetupDiGetDeviceInstanceIdW(set, &device, instance, std::size(instance) - 1, nullptr);
        record.instanceId = std::wstring(instance, wcsnlen(instance, std::size(instance)));
        record.friendlyName = DeviceProperty(set, device, SPDRP_FRIENDLYNAME);
        record.maker = DeviceProperty(set, device, SPDRP_MFG);
        record.hardwareId = DeviceProperty(set, device, SPDRP_HARDWAREID);
        record.enumerator = DeviceProperty(set, device, SPDRP_ENUMERATOR_NAME);
        record.devInst = device.DevInst;
        devices.push_back(std::move(record));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return devices;
}

std::vector<SerialCommRecord> SystemSerialComm() {
    std::vector<SerialCommRecord> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        // RegEnumValueW overwrites both lengths with what it read, so each is set again for every
        // index. Afterwards nameLength holds the name's length without its terminator.
        DWORD nameLength = std::size(name);
        wchar_t data[64] = {};
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = ::RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataBytes);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        // A value too long for the buffers, or one that is not REG_SZ, is skipped, and the walk
        // goes on to the next index.
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        names.push_back(
            {std::wstring(name, nameLength), std::wstring(data, wcsnlen(data, std::size(data)))});
    }
    ::RegCloseKey(key);
    return names;
}

ULONG SystemDevNodeStatus(DWORD device, ULONG* status, ULONG* problem) {
    // The configuration manager takes the two outputs first and the device third; this wrapper
    // fits it to the table's argument order.
    return ::CM_Get_DevNode_Status(status, problem, device, 0);
}

// GUID_DEVINTERFACE_COMPORT.
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// CM_Register_Notification exists from Windows 8 on (and not under every Wine): looked up.
using RegisterNotification = DWORD(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK,
                                            PHCMNOTIFICATION);
using UnregisterNotification = DWORD(WINAPI*)(HCMNOTIFICATION);

FARPROC ConfigManagerFunction(const char* name) {
    // The library is loaded on the first call only. If loading fails, the null is kept and later
    // calls do not try again.
    static const HMODULE module = ::LoadLibraryW(L"cfgmgr32.dll");
    return module != nullptr ? ::GetProcAddress(module, name) : nullptr;
}

struct ComPortWatch {
    void (*changed)(void*) = nullptr;
    void* context = nullptr;
    HCMNOTIFICATION handle = nullptr;
};

// Runs on a system thread with the ComPortWatch as its context. Only arrivals and removals of
// COM-port interfaces reach the caller's function.
DWORD CALLBACK OnComPortNotification(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                                     PCM_NOTIFY_EVENT_DATA, DWORD) {
    if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL ||
        action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL) {
        const auto* watch = static_cast<const ComPortWatch*>(context);
        watch->changed(watch->context);
    }
    return ERROR_SUCCESS;
}

void* SystemWatchComPorts(void (*changed)(void*), void* context) {
    const auto registerNotification = reinterpret_cast<RegisterNotification>(
        reinterpret_cast<void*>(ConfigManagerFunction("CM_Register_Notification")));
    if (registerNotification == nullptr) {
        return nullptr;
    }
    // The registration owns this object: it goes back to the caller as an opaque pointer and is
    // freed by SystemUnwatchComPorts, or freed here when registration fails.
    auto* watch = new ComPortWatch{changed, context, nullptr};
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof filter;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = kComPortInterface;
    if (registerNotification(&filter, watch, &OnComPortNotification, &watch->handle) !=
        CR_SUCCESS) {
        delete watch;
        return nullptr;
    }
    return watch;
}

void SystemUnwatchComPorts(void* registration) {
    auto* watch = static_cast<ComPortWatch*>(registration);
    const auto unregisterNotification = reinterpret_cast<UnregisterNotification>(
        reinterpret_cast<void*>(ConfigManagerFunction("CM_Unregister_Notification")));
    if (watch == nullptr || unregisterNotification == nullptr) {
        return;
    }
    unregisterNotification(watch->handle);
    delete watch;
}

}  // namespace

Win32Calls& Win32() {
    // The lambda runs once, at the first call, and fills the slots whose declarations default to
    // null. Every later call returns the same object, so a test that reassigns a field changes
    // what every caller gets.
    static Win32Calls calls = [] {
        Win32Calls system;
        system.ListPortDevices = &SystemPortDevices;
        system.ListSerialComm = &SystemSerialComm;
        system.DevNodeStatus = &SystemDevNodeStatus;
        system.WatchComPorts = &SystemWatchComPorts;
        system.UnwatchComPorts = &SystemUnwatchComPorts;
        return system;
    }();
    return calls;
}

}  // namespace travo
