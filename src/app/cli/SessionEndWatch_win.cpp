#include "app/cli/SessionEndWatch.h"

#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include <windows.h>

#include "app/cli/SignalWatch.h"

namespace travo::cli {
namespace {

// Asks the window's thread to set the block reason the window holds (ShutdownBlockReasonCreate
// is the window's own thread's call).
constexpr UINT kReasonChanged = WM_APP + 1;

}  // namespace

struct SessionEndWatch::Window {
    std::thread thread;
    HWND handle = nullptr;
    std::mutex mutex;
    std::wstring reason;       // under mutex
    bool interrupted = false;  // the window's thread only: the work has been told to end

    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr) {
            switch (message) {
                case WM_QUERYENDSESSION:
                    // Answered once the work has ended (Windows shows the block reason to whoever
                    // ends the session meanwhile), as the configurator answers it.
                    if (self->EndTheWork()) {
                        SignalWatch::WaitForProgramEnd(SignalWatch::kEndingWaitMs);
                    }
                    return TRUE;
                case WM_ENDSESSION:
                    if (wParam != FALSE) {
                        self->EndTheWork();
                        // The process ends as soon as this is answered.
                        SignalWatch::WaitForProgramEnd(SignalWatch::kEndingWaitMs);
                    }
                    return 0;
                case kReasonChanged:
                    self->ApplyReason(hwnd);
                    return 0;
                case WM_CLOSE:
                    ::DestroyWindow(hwnd);
                    return 0;
                case WM_DESTROY:
                    ::ShutdownBlockReasonDestroy(hwnd);
                    ::PostQuitMessage(0);
                    return 0;
                default:
                    break;
            }
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    // Once: a second SIGTERM would be taken for a second interruption (which gives up waiting
    // for the tracker). True when there is work being ended (a command's signal watch).
    bool EndTheWork() {
        if (!interrupted) {
            interrupted = SignalWatch::Post(SIGTERM);
        }
        return interrupted;
    }

    void ApplyReason(HWND hwnd) {
        std::wstring text;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            text = reason;
        }
        if (text.empty()) {
            ::ShutdownBlockReasonDestroy(hwnd);
        } else {
            ::ShutdownBlockReasonCreate(hwnd, text.c_str());
        }
    }

    void Run(std::promise<HWND>& created) {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &Window::Procedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        ::RegisterClassExW(&windowClass);
        // Top-level (not HWND_MESSAGE: the session manager asks top-level windows only) and
        // never shown.
        const HWND hwnd = ::CreateWindowExW(0, kWindowClass, L"travo-cli", WS_OVERLAPPED, 0, 0, 0,
                                            0, nullptr, nullptr, instance, nullptr);
        if (hwnd != nullptr) {
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
        created.set_value(hwnd);
        if (hwnd == nullptr) {
            return;
        }
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
};

SessionEndWatch::SessionEndWatch() : window_(std::make_unique<Window>()) {
    std::promise<HWND> created;
    std::future<HWND> handle = created.get_future();
    Window* window = window_.get();
    window_->thread = std::thread([window, &created] { window->Run(created); });
    window_->handle = handle.get();
}

SessionEndWatch::~SessionEndWatch() {
    if (window_->handle != nullptr) {
        ::PostMessageW(window_->handle, WM_CLOSE, 0, 0);
    }
    window_->thread.join();
}

void SessionEndWatch::SetBlockReason(const QString& reason) {
    {
        const std::lock_guard<std::mutex> lock(window_->mutex);
        window_->reason = reason.toStdWString();
    }
    if (window_->handle != nullptr) {
        ::PostMessageW(window_->handle, kReasonChanged, 0, 0);
    }
}

}  // namespace travo::cli
