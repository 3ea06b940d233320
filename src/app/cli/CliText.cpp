#include "app/cli/CliText.h"

#include <cstdio>

#include "files/RegularFile.h"
#include "files/WriteFailure.h"
#include "serial/Utf8Text.h"

namespace travo::cli {

QString PortsText(const std::vector<ComPortEntry>& ports) {
    QString text;
    for (const ComPortEntry& port : ports) {
        text += QStringLiteral("COM%1\t%2\t%3\n")
                    .arg(port.number)
                    .arg(QString::fromStdString(port.devicePath),
                         QString::fromStdString(port.description));
    }
    return text;
}

namespace {

// The first failure of standard output, and whether it was told.
WriteFailure outputFailure;
bool outputFailureTold = false;

}  // namespace

namespace {

// Said once, on standard error, as soon as standard output fails: the work goes on (an update
// runs to its end), and whoever watches the terminal knows the results are not reaching the
// output.
void TellOutputFailure() {
    if (!outputFailureTold) {
        outputFailureTold = true;
        PrintErr(QStringLiteral("Erro ao tentar escrever na saída padrão (%1).\n")
                     .arg(Utf8(WriteFailureText(outputFailure))));
    }
}

}  // namespace

bool PrintOut(const QByteArray& utf8) {
    if (outputFailure) {
        return false;
    }
    const auto size = static_cast<std::size_t>(utf8.size());
    if (std::fwrite(utf8.constData(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
        outputFailure = LastWriteFailure({});
        TellOutputFailure();
        return false;
    }
    return true;
}

bool PrintOut(const QString& text) {
    return PrintOut(text.toUtf8());
}

bool OutputLost() {
    if (!outputFailure && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        outputFailure = LastWriteFailure({});
    }
    if (outputFailure) {
        TellOutputFailure();
    }
    return static_cast<bool>(outputFailure);
}

ExitCode OutputChecked(ExitCode code) {
    if (!OutputLost()) {
        return code;
    }
    return code == ExitCode::Success ? ExitCode::OutputFile : code;
}

void PrintErr(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stderr);
    std::fflush(stderr);
}

}  // namespace travo::cli
