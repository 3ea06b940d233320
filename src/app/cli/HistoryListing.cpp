#include "app/cli/HistoryListing.h"

#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <array>
#include <charconv>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli/CliText.h"
#include "app/cli/LocalClock.h"
#include "connection/DisplayTexts.h"
#include "history/EntryRows.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySender.h"
#include "history/ServerAddress.h"
#include "history/ServerWorker.h"
#include "jobs/JobHistory.h"
#include "report/CountText.h"

namespace travo::cli {

namespace {

// The listing goes out whenever this much of it is ready: a few large writes instead of one
// per entry.
constexpr std::size_t kChunk = std::size_t{1} << 20;

using Row = history::EntryRows::Row;

// The words for stored keys (kinds, places, outcomes), each asked of the jobs layer once: a
// listing meets a handful of keys in 100 000 entries.
class Words {
public:
    explicit Words(QString (*text)(const QString&)) : text_(text) {}

    const std::string& operator()(std::string_view key) {
        for (const auto& [known, word] : words_) {
            if (known == key) {
                return word;
            }
        }
        const QString word =
            text_(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        return words_.emplace_back(std::string(key), word.toStdString()).second;
    }

private:
    QString (*text_)(const QString&);
    std::deque<std::pair<std::string, std::string>> words_;  // references stay valid
};

// A firmware version's text, "" when unknown.
class Versions {
public:
    const std::string& operator()(int version) {
        if (version < 0 || version > 255) {
            return none_;
        }
        std::string& text = texts_[static_cast<std::size_t>(version)];
        if (text.empty()) {
            text = TextoVersao(static_cast<std::uint8_t>(version));
        }
        return text;
    }

private:
    std::array<std::string, 256> texts_;
    std::string none_;
};

std::string_view ModelName(int model) {
    return model < 0 || model > 255 ? std::string_view()
                                    : NomeModelo(static_cast<std::uint8_t>(model));
}

// What a row's texts are made of, shared by both forms.
struct Texts {
    Words kinds{&jobs::HistoryKindText};
    Words places{&jobs::HistoryPlaceText};
    Words outcomes{&jobs::HistoryOutcomeText};
    Versions versions;
    LocalClock clock;
};

// Writes what is ready to standard output; false once standard output has failed (said there).
bool Send(std::string& buffer) {
    const bool sent =
        PrintOut(QByteArray::fromRawData(buffer.data(), static_cast<qsizetype>(buffer.size())));
    buffer.clear();
    return sent;
}

// ---- JSON lines ------------------------------------------------------------------------------

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.data() + plain, k - plain);
        plain = k + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0f];
                break;
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

template <std::size_t N>
void Append(std::string& out, const char (&literal)[N]) {
    out.append(literal, N - 1);
}

void AppendNumber(std::string& out, qint64 value) {
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<std::size_t>(end.ptr - text));
}

void AppendTextOrNull(std::string& out, std::string_view text, bool known) {
    if (known) {
        AppendJsonString(out, text);
    } else {
        Append(out, "null");
    }
}

void AppendTime(std::string& out, qint64 ms, LocalClock& clock) {
    out += '"';
    clock.AppendIso(out, ms);
    out += '"';
}

void AppendJsonLine(std::string& out, const Row& row, Texts& texts) {
    Append(out, "{\"uid\":");
    AppendJsonString(out, row.uid);
    Append(out, ",\"kind\":");
    AppendJsonString(out, row.kind);
    Append(out, ",\"started\":");
    AppendTime(out, row.startedMs, texts.clock);
    Append(out, ",\"ended\":");
    if (row.endedMs != 0) {
        AppendTime(out, row.endedMs, texts.clock);
    } else {
        Append(out, "null");
    }
    Append(out, ",\"serial\":");
    if (row.serial >= 0) {
        AppendNumber(out, row.serial);
    } else {
        Append(out, "null");
    }
    Append(out, ",\"model\":");
    AppendTextOrNull(out, ModelName(row.model), row.model >= 0);
    Append(out, ",\"firmware\":");
    AppendTextOrNull(out, texts.versions(row.firmware), row.firmware >= 0);
    Append(out, ",\"new_firmware\":");
    AppendTextOrNull(out, texts.versions(row.newFirmware), row.newFirmware >= 0);
    Append(out, ",\"port\":");
    AppendJsonString(out, row.port);
    Append(out, ",\"place\":");
    AppendJsonString(out, row.place);
    Append(out, ",\"computer\":");
    AppendJsonString(out, row.computer);
    Append(out, ",\"user\":");
    AppendJsonString(out, row.user);
    Append(out, ",\"pid\":");
    AppendNumber(out, row.pid);
    Append(out, ",\"outcome\":");
    AppendJsonString(out, row.outcome);
    Append(out, ",\"outcome_text\":");
    AppendJsonString(out, texts.outcomes(row.outcome));
    Append(out, ",\"message\":");
    AppendJsonString(out, row.message);
    Append(out, ",\"details\":");
    // Stored as the compact JSON of an object; anything else (a row written by hand) is no
    // object, and the line must stay JSON.
    const std::string_view details = row.details;
    if (details.size() >= 2 && details.front() == '{' && details.back() == '}') {
        out += details;
    } else {
        Append(out, "{}");
    }
    Append(out, "}\n");
}

// ---- the table -------------------------------------------------------------------------------

constexpr std::array<const char*, 9> kCaptions = {
    "Início", "Tipo", "Serial", "Modelo", "Versão", "Porta", "Onde", "Resultado", "Mensagem",
};
constexpr std::size_t kColumns = kCaptions.size();

// Characters, not bytes: "Versão" is six columns wide on a terminal.
std::size_t Width(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

// Every cell of the table, row after row, in one string: the widths of the columns are known
// only once every row has been read.
class Table {
public:
    Table() {
        for (const char* caption : kCaptions) {
            Cell(caption);
        }
    }

    // A cell of text read from the history or its server: a port, a message or a key unknown to
    // this version can hold anything, and the terminal must show it, never obey it.
    void Cell(std::string_view text) {
        AppendTerminalText(text_, text);
        Close();
    }
    // A cell whose text the caller appended to text() itself, made here (a time, a number).
    std::string& text() { return text_; }
    void Close() {
        const std::size_t start = ends_.empty() ? 0 : ends_.back();
        const std::size_t column = ends_.size() % kColumns;
        widths_[column] = std::max(widths_[column], Width(std::string_view(text_).substr(start)));
        ends_.push_back(text_.size());
    }

    std::size_t rows() const { return ends_.size() / kColumns; }

    // Writes the table out, the header first; false once standard output has failed.
    bool WriteOut() {
        std::string out;
        out.reserve(kChunk + 4096);
        std::size_t start = 0;
        for (std::size_t cell = 0; cell < ends_.size(); ++cell) {
            const std::string_view text(text_.data() + start, ends_[cell] - start);
            start = ends_[cell];
            out += text;
            const std::size_t column = cell % kColumns;
            if (column + 1 < kColumns) {
                out.append(widths_[column] - Width(text) + 2, ' ');
                continue;
            }
            while (!out.empty() && out.back() == ' ') {
                out.pop_back();
            }
            out += '\n';
            if (out.size() >= kChunk && !Send(out)) {
                return false;
            }
        }
        return Send(out);
    }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
    std::array<std::size_t, kColumns> widths_{};
};

void AddTableRow(Table& table, const Row& row, Texts& texts) {
    texts.clock.AppendText(table.text(), row.startedMs);
    table.Close();
    table.Cell(texts.kinds(row.kind));
    if (row.serial >= 0) {
        // jobs::SerialText's number (from 2^31 up, negative), without a QString per row.
        AppendNumber(table.text(),
                     static_cast<std::int32_t>(static_cast<std::uint32_t>(row.serial)));
    }
    table.Close();
    table.Cell(ModelName(row.model));
    table.text() += texts.versions(row.firmware);
    if (row.newFirmware >= 0) {
        table.text() += " → ";
        table.text() += texts.versions(row.newFirmware);
    }
    table.Close();
    table.Cell(row.port);
    table.Cell(texts.places(row.place));
    table.Cell(texts.outcomes(row.outcome));
    // One line per entry: a message of several lines is put on one.
    table.Cell(row.message);
}

// What the server gave a listing: its entries, or why not; and how the sending of this
// computer's waiting entries went on the way.
struct ServerListing {
    std::optional<std::vector<history::Entry>> entries;
    QString error;
    QString sendError;
    int waiting = -1;
    QString refused;  // what the server refused of this computer's entries, said once
};

// How long a listing waits for the team's server, whatever the server's URL allows.
constexpr int kServerListingMs = 20000;

// On the server's own thread: the file's waiting entries sent, then the server's listed. Each
// connection is this thread's own.
ServerListing ListServer(const history::ServerAddress& address, const QString& path,
                         const history::Filter& filter, bool withDetails) {
    ServerListing listing;
    history::Database server;
    if (!server.OpenServer(address)) {
        listing.error = server.error();
        return listing;
    }
    history::Database file;
    if (file.Open(path, false)) {
        const history::SendResult sent = history::SendWaiting(file, server, history::Sender::kBatch);
        if (!sent.ok) {
            listing.sendError = sent.error;
            listing.waiting = sent.waiting;
        }
        if (sent.refused > 0) {
            listing.refused = history::RefusedText(address.where(), sent);
        }
    }
    listing.entries = server.List(filter, withDetails);
    if (!listing.entries) {
        listing.error = server.error();
    }
    return listing;
}

}  // namespace

ExitCode ListHistory(const QString& path, const history::Filter& filter, HistoryForm form) {
    QString where = QDir::toNativeSeparators(path);
    const auto failed = [&where](const char* doing, const QString& why) {
        PrintErr(QStringLiteral("Erro ao tentar %1 o histórico (%2): %3.\n")
                     .arg(QString::fromUtf8(doing), where, TerminalText(why)));
        return OutputChecked(ExitCode::OutputFile);
    };
    history::Database database;
    QString notice;
    if (!database.Open(path, true, &notice)) {
        return failed("abrir", database.error());
    }
    if (!notice.isEmpty()) {
        PrintErr(notice + QLatin1Char('\n'));
    }
    // As every program of the tool does at its start: an entry whose program ended before its
    // job did is listed as interrupted, not as still running.
    if (database.MarkInterrupted(history::Recorder::ComputerName(), history::ProcessAlive) < 0) {
        PrintErr(QStringLiteral("As entradas interrompidas do histórico (%1) não puderam ser "
                                "marcadas: %2.\n")
                     .arg(where, database.error()));
    }
    // With a team's server set: what waits here goes there first, and the listing is the
    // server's, every computer's entries. A server out of reach, lost on the way or slower than
    // kServerListingMs leaves this computer's own, with the reason. The server is worked on a
    // thread of its own, so that a server that does not answer never holds the listing.
    std::optional<std::vector<history::Entry>> serverEntries;
    const QString url = history::ConfiguredServerUrl();
    if (!url.isEmpty()) {
        QString why;
        const std::optional<history::ServerAddress> address =
            history::ServerAddress::Parse(url, &why);
        if (address) {
            const bool withDetails = form == HistoryForm::JsonLines;
            std::optional<ServerListing> listing = history::RunWithin<ServerListing>(
                kServerListingMs, [address = *address, path, filter, withDetails] {
                    return ListServer(address, path, filter, withDetails);
                });
            if (!listing) {
                why = QStringLiteral("o servidor não respondeu em %1 s")
                          .arg(kServerListingMs / 1000);
            } else {
                if (!listing->sendError.isEmpty()) {
                    PrintErr(QStringLiteral("As entradas deste computador não puderam ser "
                                            "enviadas ao servidor do histórico (%1): %2. %3 "
                                            "aguardam envio.\n")
                                 .arg(address->where(), TerminalText(listing->sendError),
                                      CountText(listing->waiting)));
                }
                if (!listing->refused.isEmpty()) {
                    PrintErr(TerminalText(listing->refused) + QLatin1Char('\n'));
                }
                if (listing->entries) {
                    serverEntries = std::move(listing->entries);
                    where = address->where();
                } else {
                    why = listing->error;
                }
            }
        }
        if (!serverEntries) {
            PrintErr(QStringLiteral("O servidor do histórico não pôde ser lido (%1): %2. Segue o "
                                    "histórico deste computador.\n")
                         .arg(address ? address->where() : history::ServerAddress::WhereOf(url),
                              TerminalText(why)));
        }
    }
    const bool fromServer = serverEntries.has_value();
    // The rows, from the file through SQLite's own interface, or from the server.
    history::EntryRows rows;
    if (!fromServer && !rows.Open(path)) {
        return failed("abrir", rows.error());
    }
    const auto scan = [&](bool withDetails, const std::function<bool(const Row&)>& take) {
        if (!fromServer) {
            return rows.Scan(filter, withDetails, take);
        }
        for (const history::Entry& entry : *serverEntries) {
            const QByteArray uid = entry.uid.toUtf8();
            const QByteArray kind = entry.kind.toUtf8();
            const QByteArray port = entry.port.toUtf8();
            const QByteArray place = entry.place.toUtf8();
            const QByteArray computer = entry.computer.toUtf8();
            const QByteArray user = entry.user.toUtf8();
            const QByteArray outcome = entry.outcome.toUtf8();
            const QByteArray message = entry.message.toUtf8();
            const QByteArray details =
                withDetails ? QJsonDocument(entry.details).toJson(QJsonDocument::Compact)
                            : QByteArray();
            const auto view = [](const QByteArray& bytes) {
                return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            };
            Row row;
            row.uid = view(uid);
            row.kind = view(kind);
            row.startedMs = entry.startedMs;
            row.endedMs = entry.endedMs;
            row.serial = entry.serial;
            row.model = entry.model;
            row.firmware = entry.firmware;
            row.newFirmware = entry.newFirmware;
            row.port = view(port);
            row.place = view(place);
            row.computer = view(computer);
            row.user = view(user);
            row.pid = entry.pid;
            row.outcome = view(outcome);
            row.message = view(message);
            row.details = view(details);
            if (!take(row)) {
                break;
            }
        }
        return true;
    };
    const auto readError = [&] { return rows.error(); };

    Texts texts;
    bool outputFailed = false;
    bool read = false;
    std::size_t listed = 0;
    if (form == HistoryForm::JsonLines) {
        std::string out;
        out.reserve(kChunk + 64 * 1024);
        read = scan(true, [&](const Row& row) {
            AppendJsonLine(out, row, texts);
            ++listed;
            if (out.size() >= kChunk && !Send(out)) {
                outputFailed = true;
            }
            return !outputFailed;
        });
        if (read && !outputFailed) {
            outputFailed = !Send(out);
        }
    } else {
        Table table;
        read = scan(false, [&](const Row& row) {
            AddTableRow(table, row, texts);
            return true;
        });
        listed = table.rows() - 1;
        if (read && listed > 0) {
            outputFailed = !table.WriteOut();
        }
    }
    if (!read) {
        return failed("ler", readError());
    }
    if (listed == 0 && form == HistoryForm::Table) {
        PrintErr(QStringLiteral("Nenhuma entrada.\n"));
    }
    return OutputChecked(outputFailed ? ExitCode::OutputFile : ExitCode::Success);
}

}  // namespace travo::cli
