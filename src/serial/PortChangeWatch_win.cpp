#include "serial/PortChangeWatch.h"

#include <QMetaObject>

#include "platform/Win32Calls.h"

namespace travo {

struct PortChangeWatch::Impl {
    void* registration = nullptr;
};

namespace {

// On a thread of the system's: the news goes to the watch's own thread.
void OnPortsChanged(void* context) {
    auto* watch = static_cast<PortChangeWatch*>(context);
    QMetaObject::invokeMethod(
        watch, [watch] { emit watch->portsChanged(); }, Qt::QueuedConnection);
}

}  // namespace

PortChangeWatch::PortChangeWatch(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {
    // Where the system has no such notifications (before Windows 8, under Wine), nothing is
    // told: the port list is read again whenever the menu opens.
    if (Win32().WatchComPorts != nullptr) {
        d_->registration = Win32().WatchComPorts(&OnPortsChanged, this);
    }
}

PortChangeWatch::~PortChangeWatch() {
    // Waits for a notification under way: none reaches this object once it is gone.
    if (d_->registration != nullptr && Win32().UnwatchComPorts != nullptr) {
        Win32().UnwatchComPorts(d_->registration);
    }
}

}  // namespace travo
