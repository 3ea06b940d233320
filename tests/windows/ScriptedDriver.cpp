/*
 * Fake Win32 serial and port-scan calls that answer from the installed ScriptedDriver. Each fake
 * is a plain function that reaches the one driver through `current`, reads its behaviour row and
 * records what it saw in the driver's public fields. Overlapped operations are a map from
 * OVERLAPPED to result: Start erases an entry, Complete records it and sets the event, and
 * GetOverlappedResult answers from it. A wait with no data is parked in pendingWait and
 * pendingMask until Feed, Unplug, SetCommMask(0) or CancelIoEx completes it.
 */
#include "ScriptedDriver.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace travo::test {

// Null while no driver is installed; D() dereferences it unchecked, so every fake call must happen
// within a driver's life.
ScriptedDriver* ScriptedDriver::current = nullptr;

namespace {

ScriptedDriver& D() {
    return *ScriptedDriver::current;
}

// The port is a fixed value, not a kernel handle; Ours tells it apart so that other handles go on
// to the real CloseHandle.
HANDLE PortHandle() {
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(ScriptedDriver::kHandleValue));
}

bool Ours(HANDLE handle) {
    return handle == PortHandle();
}

// A call after the adapter was pulled out, where the row says calls then fail.
bool FailsNow() {
    // A laterError of 0 keeps calls succeeding even after Unplug.
    if (D().unplugged && D().behaviour.laterError != 0) {
        ::SetLastError(D().behaviour.laterError);
        return true;
    }
    return false;
}

// The delay comes before the error check, so a row can be slow and then fail (10 s, then an
// error). A successful open clears closed and unplugged, so the port can be opened again after
// Unplug.
HANDLE WINAPI FakeCreateFile(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    if (D().behaviour.openDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(D().behaviour.openDelayMs));
    }
    if (D().behaviour.openError != 0) {
        ::SetLastError(D().behaviour.openError);
        return INVALID_HANDLE_VALUE;
    }
    D().closed = false;
    D().unplugged = false;
    return PortHandle();
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
    if (!Ours(handle)) {
        return ::CloseHandle(handle);
    }
    D().closed = true;
    return TRUE;
}

// With driverQueue set, the queue stays that size whatever is asked: driverQueue 1024 and a
// request of 32768 fail with ERROR_INVALID_PARAMETER while queue remains 1024.
BOOL WINAPI FakeSetupComm(HANDLE, DWORD receive, DWORD) {
    ScriptedDriver& d = D();
    if (d.behaviour.driverQueue != 0) {
        d.queue = d.behaviour.driverQueue;
        if (receive > d.queue) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return TRUE;
    }
    d.queue = receive;
    return TRUE;
}

BOOL WINAPI FakeGetCommProperties(HANDLE, LPCOMMPROP properties) {
    if (FailsNow()) {
        return FALSE;
    }
    *properties = COMMPROP{};
    properties->wPacketLength = sizeof *properties;
    properties->dwCurrentRxQueue = D().behaviour.reportsQueue ? D().queue : 0;
    return TRUE;
}

BOOL WINAPI FakeGetCommState(HANDLE, LPDCB dcb) {
    if (FailsNow()) {
        return FALSE;
    }
    DCB state{};
    state.DCBlength = sizeof state;
    state.BaudRate = D().baud;
    state.ByteSize = 8;
    state.fBinary = TRUE;
    // Zero characters with wReserved 1 are reported, and SetCommState refuses that same DCB if it
    // comes back unchanged.
    state.XonChar = D().behaviour.zeroXonXoff ? 0 : 0x11;
    state.XoffChar = D().behaviour.zeroXonXoff ? 0 : 0x13;
    state.wReserved = D().behaviour.zeroXonXoff ? 1 : 0;
    // A quarter of the queue: 4096 gives limits of 1024, which always pass the check in
    // SetCommState.
    state.XonLim = static_cast<WORD>(D().queue / 4);
    state.XoffLim = static_cast<WORD>(D().queue / 4);
    *dcb = state;
    return TRUE;
}

BOOL WINAPI FakeSetCommState(HANDLE, LPDCB dcb) {
    if (FailsNow()) {
        return FALSE;
    }
    if (D().behaviour.zeroXonXoff && (dcb->XonChar == dcb->XoffChar || dcb->wReserved != 0)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // For example a queue of 1024 refuses an XonLim of 2048.
    if (dcb->XonLim > D().queue || dcb->XoffLim > D().queue) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only accepted DCBs are recorded, each with its time; the new baud is what later GetCommState
    // calls report.
    D().states.push_back(*dcb);
    D().rateSetAt.push_back(ScriptedDriver::Clock::now());
    D().baud = dcb->BaudRate;
    return TRUE;
}

BOOL WINAPI FakeSetCommTimeouts(HANDLE, LPCOMMTIMEOUTS) {
    return FailsNow() ? FALSE : TRUE;
}

BOOL WINAPI FakeEscapeCommFunction(HANDLE, DWORD) {
    return FailsNow() ? FALSE : TRUE;
}

BOOL WINAPI FakePurgeComm(HANDLE, DWORD) {
    return FailsNow() ? FALSE : TRUE;
}

// Ends the pending wait, if the driver lets go of it.
void EndPendingWait(DWORD error) {
    // With cancelCompletes false the wait stays parked for good.
    ScriptedDriver& d = D();
    if (d.pendingWait == nullptr || !d.behaviour.cancelCompletes) {
        return;
    }
    *d.pendingMask = 0;
    OVERLAPPED* wait = std::exchange(d.pendingWait, nullptr);
    d.pendingMask = nullptr;
    d.Complete(wait, error, 0);
}

BOOL WINAPI FakeSetCommMask(HANDLE, DWORD mask) {
    if (FailsNow()) {
        return FALSE;
    }
    // Mask 0 completes a pending wait with error 0, unlike CancelIoEx, which uses
    // ERROR_OPERATION_ABORTED.
    if (mask == 0) {
        EndPendingWait(0);
    }
    return TRUE;
}

// Each call is counted, and its old result is erased first. An unplugged row with laterError fails
// at once; maskZeroForever completes at once with mask 0; waiting bytes complete at once with
// EV_RXCHAR; anything else is parked and reported pending.
BOOL WINAPI FakeWaitCommEvent(HANDLE, LPDWORD mask, LPOVERLAPPED overlapped) {
    ScriptedDriver& d = D();
    ++d.waitCalls;
    d.Start(overlapped);
    if (d.unplugged && d.behaviour.laterError != 0) {
        ::SetLastError(d.behaviour.laterError);
        return FALSE;
    }
    if (d.behaviour.maskZeroForever) {
        *mask = 0;
        d.Complete(overlapped, 0, 0);
        return TRUE;
    }
    if (!d.received.empty()) {
        *mask = EV_RXCHAR;
        d.Complete(overlapped, 0, 0);
        return TRUE;
    }
    d.pendingWait = overlapped;
    d.pendingMask = mask;
    ::SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI FakeReadFile(HANDLE, LPVOID buffer, DWORD wanted, LPDWORD count,
                         LPOVERLAPPED overlapped) {
    ScriptedDriver& d = D();
    d.Start(overlapped);
    if (FailsNow()) {
        return FALSE;
    }
    // Copies at most `wanted`: with 8 bytes received and 4 wanted, 4 are read and 4 stay. With
    // nothing received the read completes with 0 bytes.
    const DWORD got = std::min<DWORD>(wanted, static_cast<DWORD>(d.received.size()));
    std::memcpy(buffer, d.received.data(), got);
    d.received.erase(0, got);
    // The count argument may be forced to 0, but the overlapped result always keeps the real
    // count.
    if (count != nullptr) {
        *count = d.behaviour.countArgumentZero ? 0 : got;
    }
    d.Complete(overlapped, 0, got);
    return TRUE;
}

BOOL WINAPI FakeWriteFile(HANDLE, LPCVOID buffer, DWORD length, LPDWORD count,
                          LPOVERLAPPED overlapped) {
    ScriptedDriver& d = D();
    d.Start(overlapped);
    ++d.writeCalls;
    // A tool that sends the same block again and again would never stop: refused after a
    // while, so such a fault ends the test instead of hanging it.
    if (FailsNow() || d.written.size() > 1000000) {
        // Only the size limit sets its error here; FailsNow already set its own.
        if (d.written.size() > 1000000) {
            ::SetLastError(ERROR_GEN_FAILURE);
        }
        return FALSE;
    }
    d.written.append(static_cast<const char*>(buffer), length);
    if (count != nullptr) {
        *count = d.behaviour.countArgumentZero ? 0 : length;
    }
    d.Complete(overlapped, 0, length);
    return TRUE;
}

// Answers only after Complete ran for this OVERLAPPED; since Start erased it, a reused OVERLAPPED
// reads as incomplete until its new completion. A waiting call is recorded instead of blocked.
// Bytes are written back even when the result carries an error.
BOOL WINAPI FakeGetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait) {
    ScriptedDriver& d = D();
    const auto found = d.results.find(overlapped);
    if (found == d.results.end()) {
        // Still running. A real driver would make a waiting caller wait, perhaps for ever.
        if (wait) {
            d.waitedWithoutBound = true;
        }
        ::SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    *bytes = found->second.bytes;
    if (found->second.error != 0) {
        ::SetLastError(found->second.error);
        return FALSE;
    }
    return TRUE;
}

// A null OVERLAPPED cancels everything on the handle, so it also ends the pending wait; any other
// OVERLAPPED is ignored. The call always reports success.
BOOL WINAPI FakeCancelIoEx(HANDLE, LPOVERLAPPED overlapped) {
    ScriptedDriver& d = D();
    if (overlapped == nullptr || overlapped == d.pendingWait) {
        EndPendingWait(ERROR_OPERATION_ABORTED);
    }
    return TRUE;
}

BOOL WINAPI FakeClearCommError(HANDLE, LPDWORD errors, LPCOMSTAT status) {
    if (FailsNow()) {
        return FALSE;
    }
    if (errors != nullptr) {
        *errors = 0;
    }
    if (status != nullptr) {
        *status = COMSTAT{};
        // The bytes fed and not yet read; this still succeeds under maskZeroForever.
        status->cbInQue = static_cast<DWORD>(D().received.size());
        // A USB driver: its adapter took every byte at once, whatever is still on the line.
        status->cbOutQue = 0;
    }
    return TRUE;
}

// Present ports report success with an empty target; unplugged ports report not found.
DWORD WINAPI FakeQueryDosDevice(LPCWSTR, LPWSTR target, DWORD size) {
    if (D().unplugged) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (size > 0) {
        target[0] = L'\0';
    }
    return 1;
}

std::vector<PortDeviceRecord> FakePortDevices() {
    return D().devices;
}

std::vector<SerialCommRecord> FakeSerialComm() {
    return D().serialComm;
}

// An unknown device reads as status 0 and problem 0; every call returns 0.
ULONG FakeDevNodeStatus(DWORD device, ULONG* status, ULONG* problem) {
    const auto found = D().devNodeStatus.find(device);
    *status = found == D().devNodeStatus.end() ? 0 : found->second.first;
    *problem = found == D().devNodeStatus.end() ? 0 : found->second.second;
    return 0;
}

// The registration is the watcher's 1-based position, so it is never null: the first watcher gets
// 1.
void* FakeWatchComPorts(void (*changed)(void*), void* context) {
    D().watchers.emplace_back(changed, context);
    return reinterpret_cast<void*>(D().watchers.size());
}

void FakeUnwatchComPorts(void* registration) {
    // Entries are blanked rather than erased, so later registrations keep their numbers; a value
    // out of range is ignored.
    const auto index = reinterpret_cast<std::size_t>(registration) - 1;
    if (index < D().watchers.size()) {
        D().watchers[index] = {nullptr, nullptr};
    }
}

}  // namespace

// saved_ copies the table before anything is replaced, so the destructor puts back what was
// installed at construction.
ScriptedDriver::ScriptedDriver(DriverBehaviour row) : behaviour(row), saved_(Win32()) {
    current = this;
    Win32Calls& calls = Win32();
    calls.CreateFileW = &FakeCreateFile;
    calls.CloseHandle = &FakeCloseHandle;
    calls.SetupComm = &FakeSetupComm;
    calls.GetCommProperties = &FakeGetCommProperties;
    calls.GetCommState = &FakeGetCommState;
    calls.SetCommState = &FakeSetCommState;
    calls.SetCommTimeouts = &FakeSetCommTimeouts;
    calls.SetCommMask = &FakeSetCommMask;
    calls.WaitCommEvent = &FakeWaitCommEvent;
    calls.ReadFile = &FakeReadFile;
    calls.WriteFile = &FakeWriteFile;
    calls.GetOverlappedResult = &FakeGetOverlappedResult;
    calls.CancelIoEx = &FakeCancelIoEx;
    calls.EscapeCommFunction = &FakeEscapeCommFunction;
    calls.PurgeComm = &FakePurgeComm;
    calls.ClearCommError = &FakeClearCommError;
    calls.QueryDosDeviceW = &FakeQueryDosDevice;
    calls.ListPortDevices = &FakePortDevices;
    calls.ListSerialComm = &FakeSerialComm;
    calls.DevNodeStatus = &FakeDevNodeStatus;
    calls.WatchComPorts = &FakeWatchComPorts;
    calls.UnwatchComPorts = &FakeUnwatchComPorts;
}

ScriptedDriver::~ScriptedDriver() {
    Win32() = saved_;
    current = nullptr;
}

// Overwrites any earlier result for the same OVERLAPPED; its hEvent must be a valid event.
void ScriptedDriver::Complete(OVERLAPPED* overlapped, DWORD error, DWORD bytes) {
    results[overlapped] = {error, bytes};
    // As the system does for an overlapped operation, done at once or later.
    ::SetEvent(overlapped->hEvent);
}

// The bytes are appended before the wait completes, so a read after the wakeup finds them.
void ScriptedDriver::Feed(const std::string& bytes) {
    received += bytes;
    if (pendingWait != nullptr) {
        *pendingMask = EV_RXCHAR;
        OVERLAPPED* wait = std::exchange(pendingWait, nullptr);
        pendingMask = nullptr;
        Complete(wait, 0, 0);
    }
}

void ScriptedDriver::Unplug() {
    // Set first, so the calls made after the wait completes already fail with laterError.
    unplugged = true;
    if (pendingWait != nullptr && behaviour.waitErrorOnUnplug != 0) {
        *pendingMask = 0;
        OVERLAPPED* wait = std::exchange(pendingWait, nullptr);
        pendingMask = nullptr;
        Complete(wait, behaviour.waitErrorOnUnplug, 0);
    }
    if (behaviour.removalNotified) {
        // As the system does: on a thread of its own.
        std::thread([watchers = watchers] {
            for (const auto& [changed, context] : watchers) {
                if (changed != nullptr) {
                    changed(context);
                }
            }
        }).join();
    }
}

}  // namespace travo::test
