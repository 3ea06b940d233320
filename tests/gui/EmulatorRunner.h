#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

#include "PtyPeer.h"

namespace travo::test {

// The real tracker emulator program (TRAVO_EMULATOR_PATH), its standard output read line by
// line: "device <path>", "com <n>", "record <id> <HEX>" and "ready". With a runtime directory
// it registers its COM port there; the destructor always stops it.
class EmulatorRunner {
public:
    EmulatorRunner(const QString& runtimeDir, const QStringList& options) {
        if (!runtimeDir.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
            process_.setProcessEnvironment(env);
        }
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(TRAVO_EMULATOR_PATH), options + QStringList{"--quiet"});
        process_.waitForStarted(5000);
        WaitFor(
            [this] {
                ReadLines();
                return ready_ || process_.state() == QProcess::NotRunning;
            },
            5000);
    }
    ~EmulatorRunner() { Stop(); }
    EmulatorRunner(const EmulatorRunner&) = delete;
    EmulatorRunner& operator=(const EmulatorRunner&) = delete;

    // Stops the program and takes the rest of its output.
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
        ReadLines();
    }

    bool ready() const { return ready_; }
    qint64 pid() const { return process_.processId(); }
    int com() const { return com_; }
    const std::string& device() const { return device_; }

    // The record the emulator holds now, as upper-case hex.
    std::string Record(int id) {
        ReadLines();
        return records_[id];
    }
    std::vector<std::uint8_t> RecordBytes(int id) {
        const std::string hex = Record(id);
        std::vector<std::uint8_t> bytes;
        for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
        }
        return bytes;
    }
    // "record" lines printed after "ready", that is, records stored by writes.
    const std::vector<std::string>& stored() {
        ReadLines();
        return stored_;
    }

private:
    void ReadLines() {
        while (process_.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process_.readLine()).trimmed();
            if (line.startsWith(QLatin1String("device "))) {
                device_ = line.mid(7).toStdString();
            } else if (line.startsWith(QLatin1String("com "))) {
                com_ = line.mid(4).toInt();
            } else if (line == QLatin1String("ready")) {
                ready_ = true;
            } else if (line.startsWith(QLatin1String("record "))) {
                const QStringList parts = line.split(QLatin1Char(' '));
                if (parts.size() == 3) {
                    records_[parts[1].toInt()] = parts[2].toStdString();
                    if (ready_) {
                        stored_.push_back(line.toStdString());
                    }
                }
            }
        }
    }

    QProcess process_;
    std::string device_;
    int com_ = 0;
    bool ready_ = false;
    std::map<int, std::string> records_;
    std::vector<std::string> stored_;
};

}  // namespace travo::test
