#pragma once

// A serial driver as a script, for what Wine cannot show: the Win32 calls of the serial device
// and of the port scan (platform/Win32Calls.h) answered from one row of behaviours, each named
// after the driver it models. Installed for the life of the object; the system's own calls
// come back when it goes.
#include <windows.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/Win32Calls.h"

namespace travo::test {

struct DriverBehaviour {
    const char* name = "";
    // Opening: CreateFileW takes this long, then fails with openError (0: opens).
    DWORD openDelayMs = 0;
    DWORD openError = 0;
    // GetCommState reports XonChar and XoffChar 0, and SetCommState refuses equal characters
    // (and a wReserved that is not 0), as some USB drivers do.
    bool zeroXonXoff = false;
    // Unplugged: the pending wait completes with this error (0: it never completes), and every
    // call after that fails with laterError (0: they go on succeeding, as if nothing happened).
    DWORD waitErrorOnUnplug = 0;
    DWORD laterError = 0;
    // CancelIoEx (and SetCommMask(0)) end a pending wait as aborted; false: the driver keeps it
    // for ever.
    bool cancelCompletes = true;
    // Every wait completes at once with the event mask 0 while ClearCommError still succeeds.
    bool maskZeroForever = false;
    // ReadFile and WriteFile report 0 in their count argument (the real count comes only from
    // GetOverlappedResult).
    bool countArgumentZero = false;
    // Unplugged, Windows tells the COM-port interface's removal (on a thread of its own).
    bool removalNotified = true;
    // The receive queue: 0 takes whatever SetupComm asks; otherwise the driver keeps this size
    // and refuses SetupComm for more. GetCommProperties reports the queue, or 0 (unknown) when
    // reportsQueue is false. SetCommState refuses flow-control limits beyond the queue, as
    // serial.sys does.
    DWORD driverQueue = 0;
    bool reportsQueue = true;
};

class ScriptedDriver {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr DWORD kHandleValue = 0x5150;

    explicit ScriptedDriver(DriverBehaviour behaviour);
    ~ScriptedDriver();
    ScriptedDriver(const ScriptedDriver&) = delete;
    ScriptedDriver& operator=(const ScriptedDriver&) = delete;

    // Bytes from the tracker: a pending wait completes with EV_RXCHAR.
    void Feed(const std::string& bytes);
    // The adapter pulled out.
    void Unplug();

    // What the driver saw.
    std::string written;                       // every byte written, in order
    std::vector<DCB> states;                   // every DCB SetCommState took
    std::vector<Clock::time_point> rateSetAt;  // when each of them was taken
    int waitCalls = 0;                         // WaitCommEvent calls
    int writeCalls = 0;
    // GetOverlappedResult asked to wait for an operation that had not completed: on a real
    // driver that may never return.
    bool waitedWithoutBound = false;
    bool closed = false;

    // The port list: records for ListPortDevices, and the status of each device.
    std::vector<PortDeviceRecord> devices;
    std::vector<SerialCommRecord> serialComm;
    std::map<DWORD, std::pair<ULONG, ULONG>> devNodeStatus;  // status, problem
    // Who watches COM-port interfaces coming and going.
    std::vector<std::pair<void (*)(void*), void*>> watchers;

    // The one driver installed (the fake calls are plain functions).
    static ScriptedDriver* current;

    // Used by the fake calls.
    struct Result {
        DWORD error = 0;
        DWORD bytes = 0;
    };
    void Complete(OVERLAPPED* overlapped, DWORD error, DWORD bytes);
    void Start(OVERLAPPED* overlapped) { results.erase(overlapped); }

    DriverBehaviour behaviour;
    std::string received;  // from the tracker, not yet read
    OVERLAPPED* pendingWait = nullptr;
    DWORD* pendingMask = nullptr;
    bool unplugged = false;
    DWORD baud = 115200;
    DWORD queue = 4096;  // the receive queue now
    std::map<OVERLAPPED*, Result> results;

private:
    Win32Calls saved_;
};

}  // namespace travo::test
