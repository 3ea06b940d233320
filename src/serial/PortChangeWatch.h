#pragma once

#include <QObject>
#include <memory>

namespace travo {

// Ports that come or go (an adapter plugged in or pulled out, a virtual port registering or
// leaving), told on the owner's thread as portsChanged(). One sibling file per platform:
// PortChangeWatch_unix.cpp watches the folders of PortChangeFolders() (the port-map directory
// and /dev); PortChangeWatch_win.cpp takes Windows' notifications for COM-port interfaces
// (through the Win32 table, so a test's scripted driver can send one).
class PortChangeWatch : public QObject {
    Q_OBJECT
public:
    explicit PortChangeWatch(QObject* parent = nullptr);
    ~PortChangeWatch() override;

signals:
    void portsChanged();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace travo
