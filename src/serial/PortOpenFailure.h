#pragma once

#include <QString>
#include <cstdint>

namespace travo {

// Why a port did not open, for the technician.
enum class PortOpenFailure : std::uint8_t {
    None,
    DeviceGone,  // no device path, or no device node there
    Permission,  // the user may not read and write the device
    Busy,        // another program (or another port of ours) holds it
    NoAnswer,    // the device did not answer the open in time (Windows: a Bluetooth port whose
                 // paired device is away or off)
    Other,
};

// The second line under "Erro ao tentar abrir a porta.", the same in the window and in
// travo-cli; empty when the cause is not known. `devicePath` empty: the port has no device.
// `group` is the device's owning group (empty when unknown).
QString PortOpenFailureCause(PortOpenFailure failure, const QString& devicePath,
                             const QString& group);

// The second line under "Erro ao tentar ler da porta." (or the write message) when the port
// failed because its adapter was pulled out: "O adaptador da COM77 (/dev/ttyUSB0) foi
// desconectado.", the same in the window and in travo-cli.
QString AdapterDisconnectedText(int comNumber, const QString& devicePath);

}  // namespace travo
