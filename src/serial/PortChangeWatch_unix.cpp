/*
 * Watches each folder named by PortChangeFolders() that is a directory at construction, and emits
 * portsChanged() when any of them changes; a folder missing then is never watched.
 */
#include "serial/PortChangeWatch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include "platform/PortScan.h"

namespace travo {

struct PortChangeWatch::Impl {
    QFileSystemWatcher* watcher = nullptr;
};

PortChangeWatch::PortChangeWatch(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {
    d_->watcher = new QFileSystemWatcher(this);
    for (const std::string& folder : PortChangeFolders()) {
        const QString dir = QString::fromStdString(folder);
        if (QFileInfo(dir).isDir()) {
            d_->watcher->addPath(dir);
        }
    }
    // The changed path is dropped: listeners only learn that something changed.
    connect(d_->watcher, &QFileSystemWatcher::directoryChanged, this,
            &PortChangeWatch::portsChanged);
}

PortChangeWatch::~PortChangeWatch() = default;

}  // namespace travo
