/*
 * Builds the second-line texts shown under port errors, choosing the sentence by failure cause and
 * filling in the device path and owning group.
 */
#include "serial/PortOpenFailure.h"

namespace travo {

QString PortOpenFailureCause(PortOpenFailure failure, const QString& devicePath,
                             const QString& group) {
    const QString device = devicePath.isEmpty() ? QStringLiteral("da porta") : devicePath;
    // An empty device path always gives the DeviceGone text, naming the device "da porta",
    // whatever failure says.
    switch (devicePath.isEmpty() ? PortOpenFailure::DeviceGone : failure) {
        case PortOpenFailure::DeviceGone:
            return QStringLiteral("O dispositivo %1 não existe mais (foi desconectado?).")
                .arg(device);
        case PortOpenFailure::Permission:
            return QStringLiteral(
                       "Sem permissão para usar %1: o usuário precisa pertencer ao grupo "
                       "%2, dono do dispositivo, e entrar novamente na sessão "
                       "(sudo usermod -aG %2 $USER).")
                .arg(device, group.isEmpty() ? QStringLiteral("dialout") : group);
        case PortOpenFailure::Busy:
            return QStringLiteral("A porta %1 está em uso por outro programa.").arg(device);
        case PortOpenFailure::NoAnswer:
            return QStringLiteral(
                       "O dispositivo %1 não respondeu ao ser aberto (uma porta Bluetooth cujo "
                       "aparelho está desligado ou fora de alcance?).")
                .arg(device);
        case PortOpenFailure::None:
        // None and Other fall through to the empty string, which means the cause is not known.
        case PortOpenFailure::Other:
            break;
    }
    return {};
}

QString AdapterDisconnectedText(int comNumber, const QString& devicePath) {
    // Chained arg calls fill %1 with the number, then %2 with the path: 77 and /dev/ttyUSB0 give
    // the header's example.
    return QStringLiteral("O adaptador da COM%1 (%2) foi desconectado.")
        .arg(comNumber)
        .arg(devicePath);
}

}  // namespace travo
