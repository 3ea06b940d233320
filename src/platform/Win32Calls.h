#pragma once

// Windows only. Every call the serial device and the port scan make to the system's serial
// drivers goes through this one table: the system's own functions by default. A test puts a
// scripted driver in their place (tests/windows/ScriptedDriver.h) to show what a test machine
// cannot produce: a USB driver's error codes, a wait that never completes, a Bluetooth port
// that takes ten seconds to refuse, a device Windows could not start.
#include <string>
#include <vector>

#include <windows.h>

namespace travo {

// A device of the Ports class as the port scan sees it: what SetupAPI and the configuration
// manager say of it.
struct PortDeviceRecord {
    std::wstring portName;      // "COM4", from the device's registry key
    std::wstring friendlyName;  // "Standard Serial over Bluetooth link (COM4)"
    std::wstring maker;         // SPDRP_MFG
    std::wstring hardwareId;    // the first of SPDRP_HARDWAREID: "USB\VID_0403&PID_6001&REV_0600"
    std::wstring enumerator;    // SPDRP_ENUMERATOR_NAME: "USB", "BTHENUM", "FTDIBUS", "ACPI"...
    std::wstring instanceId;    // "USB\VID_0403&PID_6001\A50285BI"
    DWORD devInst = 0;          // DEVINST, for the configuration manager's status
};

// A name of HARDWARE\DEVICEMAP\SERIALCOMM: its value name and the port name it holds.
struct SerialCommRecord {
    std::wstring valueName;  // "\Device\Serial0"
    std::wstring portName;   // "COM1"
};

struct Win32Calls {
    // The serial port (kernel32).
    decltype(&::CreateFileW) CreateFileW = &::CreateFileW;
    decltype(&::CloseHandle) CloseHandle = &::CloseHandle;
    decltype(&::SetupComm) SetupComm = &::SetupComm;
    decltype(&::GetCommProperties) GetCommProperties = &::GetCommProperties;
    decltype(&::GetCommState) GetCommState = &::GetCommState;
    decltype(&::SetCommState) SetCommState = &::SetCommState;
    decltype(&::SetCommTimeouts) SetCommTimeouts = &::SetCommTimeouts;
    decltype(&::SetCommMask) SetCommMask = &::SetCommMask;
    decltype(&::WaitCommEvent) WaitCommEvent = &::WaitCommEvent;
    decltype(&::ReadFile) ReadFile = &::ReadFile;
    decltype(&::WriteFile) WriteFile = &::WriteFile;
    decltype(&::GetOverlappedResult) GetOverlappedResult = &::GetOverlappedResult;
    decltype(&::CancelIoEx) CancelIoEx = &::CancelIoEx;
    decltype(&::EscapeCommFunction) EscapeCommFunction = &::EscapeCommFunction;
    decltype(&::PurgeComm) PurgeComm = &::PurgeComm;
    decltype(&::ClearCommError) ClearCommError = &::ClearCommError;
    decltype(&::QueryDosDeviceW) QueryDosDeviceW = &::QueryDosDeviceW;

    // The port list (SetupAPI, the registry and the configuration manager).
    std::vector<PortDeviceRecord> (*ListPortDevices)() = nullptr;
    std::vector<SerialCommRecord> (*ListSerialComm)() = nullptr;
    // CM_Get_DevNode_Status: CR_SUCCESS (0) with the status and the problem code.
    ULONG (*DevNodeStatus)(DWORD device, ULONG* status, ULONG* problem) = nullptr;
    // COM-port interfaces arriving or going (CM_Register_Notification on
    // GUID_DEVINTERFACE_COMPORT): `changed(context)` is called on a thread of the system's.
    // Returns the registration, or null where the system has no such notifications; the
    // registration ends (waiting for a call under way) with UnwatchComPorts.
    void* (*WatchComPorts)(void (*changed)(void* context), void* context) = nullptr;
    void (*UnwatchComPorts)(void* registration) = nullptr;
};

// The table in use: the system's own calls unless a test put others in their place.
Win32Calls& Win32();

}  // namespace travo
