#include "app/cli/CliText.h"

#include <atomic>
#include <cstdio>

#include "files/RegularFile.h"
#include "files/WriteFailure.h"
#include "serial/Utf8Text.h"

namespace travo::cli {

QString PortsText(const std::vector<ComPortEntry>& ports) {
    QString text;
    for (const ComPortEntry& port : ports) {
        // A description is what the device calls itself: it may hold anything.
        std::string path;
        AppendTerminalText(path, port.devicePath);
        std::string description;
        AppendTerminalText(description, port.description);
        text += QStringLiteral("COM%1\t%2\t%3\n")
                    .arg(port.number)
                    .arg(QString::fromStdString(path), QString::fromStdString(description));
    }
    return text;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text` (1 to 4), 0 when there is none.
std::size_t SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const auto follows = [&](std::size_t k, unsigned char low, unsigned char high) {
        return k < text.size() && byte(k) >= low && byte(k) <= high;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return follows(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong form (E0 80..9F) and no surrogate (ED A0..BF).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Whether the character of a valid sequence is a control a terminal acts on, or one that
// reorders what follows it on the line.
bool IsControl(std::string_view sequence) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(sequence[k]); };
    switch (sequence.size()) {
        case 1:
            return byte(0) < 0x20 || byte(0) == 0x7F;
        case 2:  // U+0080 to U+009F: C2 80 to C2 9F
            return byte(0) == 0xC2 && byte(1) <= 0x9F;
        case 3: {
            const char32_t c = (char32_t{byte(0) & 0x0Fu} << 12) |
                               (char32_t{byte(1) & 0x3Fu} << 6) | char32_t{byte(2) & 0x3Fu};
            return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
                   c == 0x200F || c == 0x061C;
        }
        default:
            return false;
    }
}

}  // namespace

void AppendTerminalText(std::string& out, std::string_view utf8) {
    std::size_t plain = 0;  // start of what is still to be copied as it is
    std::size_t k = 0;
    while (k < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[k]);
        if (c >= 0x20 && c < 0x7F) {
            ++k;
            continue;
        }
        const std::size_t length = SequenceLength(utf8.substr(k));
        if (length != 0 && !IsControl(utf8.substr(k, length))) {
            k += length;
            continue;
        }
        out.append(utf8.data() + plain, k - plain);
        out += length == 0 ? "\xEF\xBF\xBD" : " ";  // U+FFFD
        k += length == 0 ? 1 : length;
        plain = k;
    }
    out.append(utf8.data() + plain, utf8.size() - plain);
}

QString TerminalText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    AppendTerminalText(out,
                       std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return QString::fromStdString(out);
}

namespace {

// The first failure of standard output, and whether it was told. Written by whichever thread
// writes standard output (the console writer's, while there is one); `outputFailed` is what
// the others look at.
WriteFailure outputFailure;
std::atomic<bool> outputFailed{false};
bool outputFailureTold = false;

void WriteErrNow(const QByteArray& utf8) {
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stderr);
    std::fflush(stderr);
}

// Said once, on standard error, as soon as standard output fails: the work goes on (an update
// runs to its end), and whoever watches the terminal knows the results are not reaching the
// output.
void TellOutputFailure() {
    if (!outputFailureTold) {
        outputFailureTold = true;
        WriteErrNow(QStringLiteral("Erro ao tentar escrever na saída padrão (%1).\n")
                        .arg(Utf8(WriteFailureText(outputFailure)))
                        .toUtf8());
    }
}

bool WriteOutNow(const QByteArray& utf8) {
    if (outputFailed.load()) {
        return false;
    }
    const auto size = static_cast<std::size_t>(utf8.size());
    if (std::fwrite(utf8.constData(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
        outputFailure = LastWriteFailure({});
        outputFailed.store(true);
        TellOutputFailure();
        return false;
    }
    return true;
}

}  // namespace

bool WriteToStandardStream(ConsoleWriter::Stream stream, const QByteArray& utf8) {
    if (stream == ConsoleWriter::Stream::Out) {
        return WriteOutNow(utf8);
    }
    WriteErrNow(utf8);
    return true;
}

bool PrintOut(const QByteArray& utf8) {
    if (ConsoleWriter* writer = ConsoleWriter::Current(); writer != nullptr) {
        // A failure is known once the writer has met it: this text, or the next.
        if (outputFailed.load()) {
            return false;
        }
        writer->Write(ConsoleWriter::Stream::Out, utf8);
        return true;
    }
    return WriteOutNow(utf8);
}

bool PrintOut(const QString& text) {
    return PrintOut(text.toUtf8());
}

bool OutputLost() {
    if (ConsoleWriter* writer = ConsoleWriter::Current(); writer != nullptr) {
        writer->Drain();
    }
    if (!outputFailure && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        outputFailure = LastWriteFailure({});
        outputFailed.store(true);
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
    if (ConsoleWriter* writer = ConsoleWriter::Current(); writer != nullptr) {
        writer->Write(ConsoleWriter::Stream::Err, text.toUtf8());
        return;
    }
    WriteErrNow(text.toUtf8());
}

void PrintProgress(const QString& text) {
    if (ConsoleWriter* writer = ConsoleWriter::Current(); writer != nullptr) {
        writer->WriteProgress(ConsoleWriter::Stream::Err, text.toUtf8());
        return;
    }
    WriteErrNow(text.toUtf8());
}

}  // namespace travo::cli
