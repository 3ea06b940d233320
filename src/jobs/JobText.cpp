/*
 * Turns job results into text: tab-separated lines for a batch's records, for compare differences
 * and for the installation check, and the status tabs as "caption: value" text or one compact JSON
 * line. StatusText and StatusJson both go through RowsOf, so both list the same rows in the same
 * order. The rest deals with output paths: a key for telling whether two paths name the same file,
 * a tag inserted before a file's suffix, per-tracker names built from the serial number, and a
 * test of whether a path can take a file.
 */
#include "jobs/JobText.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "config/ConfigRecords.h"
#include "diagnostics/DebugTabs.h"
#include "files/RegularFile.h"
#include "serial/Utf8Text.h"
#include "session/InstallReport.h"

namespace travo::jobs {
namespace {

// Captions end with a colon on screen; values of dates end with a line break.
QString Caption(std::string_view caption) {
    // A caption such as "X: " becomes "X"; only one trailing colon is dropped.
    QString text = Utf8(caption).trimmed();
    if (text.endsWith(QLatin1Char(':'))) {
        text.chop(1);
    }
    return text;
}

QString ColourName(TextColour colour) {
    switch (colour) {
        case TextColour::Green:
            return QStringLiteral("green");
        case TextColour::Red:
            return QStringLiteral("red");
        case TextColour::Blue:
            return QStringLiteral("blue");
    }
    return {};
}

struct Row {
    QString caption;
    QString label;  // the value label's object name; empty for the signal bars
    QString value;
    std::optional<TextColour> colour;
};

// A row with a value label takes that label's text, object name and colour, and a lineBelow
// label's text after "  -  " when not empty; a row without one is the signal bars, e.g.
// signalClass 3 gives "3 de 5".
std::vector<Row> RowsOf(const DebugStatusView& view, std::span<const DebugRow> rows) {
    std::vector<Row> out;
    for (const DebugRow& row : rows) {
        Row line{Caption(row.caption), {}, {}, {}};
        if (row.value) {
            const LabelValue& value = view[*row.value];
            line.label = Utf8(StatusLabelName(*row.value));
            line.value = Utf8(value.text).trimmed();
            line.colour = value.colour;
            if (row.lineBelow) {
                const QString below = Utf8(view[*row.lineBelow].text).trimmed();
                if (!below.isEmpty()) {
                    line.value += QStringLiteral("  -  ") + below;
                }
            }
        } else {
            line.value = QStringLiteral("%1 de 5").arg(view.signalClass);
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace

// One line per result, "identifier, title, outcome" separated by tabs; an unknown identifier
// leaves the title empty.
QString OutcomeTable(const std::vector<ConfigBatch::RecordResult>& results) {
    QString text;
    for (const ConfigBatch::RecordResult& result : results) {
        const ConfigRecordDescriptor* record = FindConfigRecord(result.identifier);
        text += QStringLiteral("%1\t%2\t%3\n")
                    .arg(result.identifier)
                    .arg(record != nullptr ? Utf8(record->statusTitle) : QString(),
                         Utf8(OutcomeText(result.outcome)));
    }
    return text;
}

QString DifferenceLines(const std::vector<FieldDifference>& differences) {
    QString text;
    for (const FieldDifference& difference : differences) {
        text += QStringLiteral("%1\t%2\t%3\n")
                    .arg(Utf8(difference.caption), Utf8(difference.profileValue),
                         Utf8(difference.trackerValue));
    }
    return text;
}

QString StatusText(const DebugStatusView& view) {
    QString text;
    for (const DebugTab& tab : DebugTabs()) {
        // Each tab is a bracketed heading followed by its left column's rows, then its right
        // column's.
        text += QStringLiteral("[%1]\n").arg(Utf8(tab.caption));
        for (const auto& rows : {tab.left, tab.right}) {
            for (const Row& row : RowsOf(view, rows)) {
                text += QStringLiteral("%1: %2\n").arg(row.caption, row.value);
            }
        }
    }
    return text;
}

QByteArray StatusJson(const DebugStatusView& view) {
    QJsonArray tabs;
    for (const DebugTab& tab : DebugTabs()) {
        QJsonArray rowsJson;
        for (const auto& rows : {tab.left, tab.right}) {
            for (const Row& row : RowsOf(view, rows)) {
                QJsonObject object;
                object[QStringLiteral("caption")] = row.caption;
                // label and colour are left out rather than written empty, so the signal bars row
                // has neither key.
                if (!row.label.isEmpty()) {
                    object[QStringLiteral("label")] = row.label;
                }
                object[QStringLiteral("value")] = row.value;
                if (row.colour) {
                    object[QStringLiteral("colour")] = ColourName(*row.colour);
                }
                rowsJson.append(object);
            }
        }
        QJsonObject tabJson;
        tabJson[QStringLiteral("tab")] = Utf8(tab.caption);
        tabJson[QStringLiteral("rows")] = rowsJson;
        tabs.append(tabJson);
    }
    QJsonObject root;
    // JSON numbers are doubles, which hold any 32-bit serial exactly.
    root[QStringLiteral("serial")] = static_cast<double>(view.serialNumber);
    root[QStringLiteral("signalBars")] = view.signalClass;
    root[QStringLiteral("tabs")] = tabs;
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QString InstallCheckText(const InstallCheckResult& result) {
    QString text;
    for (const CheckItemInfo& info : CheckItemTable()) {
        const CheckItemStatus& status = result[info.item];
        text += QStringLiteral("%1\t%2\t%3\t%4\n")
                    .arg(Utf8(info.caption), Utf8(status.value),
                         Utf8(CheckLimitText(info.item, result.system)),
                         Utf8(CheckItemStateText(status.state)));
    }
    // After the items come the verdict and the last valid position, or "nenhuma" when there is
    // none.
    text += QStringLiteral("Resultado: %1\n").arg(VerdictText(result));
    if (result.lastPosition) {
        text += QStringLiteral("Última posição válida: %1, %2 (hora GPS: %3)\n")
                    .arg(LatitudeText(*result.lastPosition), LongitudeText(*result.lastPosition),
                         GpsTimeText(*result.lastPosition).trimmed());
    } else {
        text += QStringLiteral("Última posição válida: nenhuma\n");
    }
    return text;
}
// Printed as a signed 32-bit number: 1001 gives "1001", a value above 2147483647 comes out
// negative.
QString SerialText(std::uint32_t serial) {
    return QString::number(static_cast<std::int32_t>(serial));
}

// An existing file gives its canonical path; a file not there yet gives its folder's canonical
// path plus its name, so two spellings of one target in an existing folder get the same key. When
// the folder is missing too, the absolute path is used as it is.
QString SameFileKey(const QString& path) {
    QFileInfo info(path);
    // A link names the file it leads to, there or not (a bounded walk: links may loop).
    for (int hops = 0; info.isSymLink() && hops < 16; ++hops) {
        info = QFileInfo(info.symLinkTarget());
    }
    if (info.exists()) {
        return info.canonicalFilePath();
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

namespace {

// A trailing slash or backslash marks a folder whether or not it exists.
bool NamesAFolder(const QString& path) {
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'));
}

}  // namespace

// The tag goes before the complete suffix: "perfil.json" with "-1001" gives "perfil-1001.json",
// and "perfil" gives "perfil-1001".
QString TaggedFilePath(const QString& path, const QString& tag) {
    const QFileInfo file(path);
    const QString suffix = file.completeSuffix();
    const QString base = suffix.isEmpty() ? file.fileName() : file.baseName();
    const QString renamed = base + tag + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    // A bare name stays bare; a path written with "./" or any other folder keeps it.
    return file.path() == QLatin1String(".") && !path.startsWith(QLatin1String("./"))
               ? renamed
               : QDir(file.path()).filePath(renamed);
}

QString TrackerFilePath(const QString& path, std::uint32_t serial, bool perTracker,
                        const QString& extension) {
    if (!perTracker) {
        return path;
    }
    const QString name = SerialText(serial);
    // A folder gets a file named after the serial: "saida/" and 1001 give "saida/1001.json".
    if (NamesAFolder(path) || (!path.isEmpty() && QFileInfo(path).isDir())) {
        return QDir(path).filePath(name + extension);
    }
    // "perfil" -> "perfil-1234.json": the file keeps the kind it is.
    const bool bare = QFileInfo(path).completeSuffix().isEmpty();
    // Only a bare name takes the extension: "perfil" gives "perfil-1001.json", while "perfil.txt"
    // gives "perfil-1001.txt".
    return TaggedFilePath(path, QLatin1Char('-') + name + (bare ? extension : QString()));
}

QString OutputTargetProblem(const QString& path, bool perTracker) {
    if (path.isEmpty()) {
        return QString();
    }
    if (NamesAFolder(path)) {
        // The trailing separator is dropped so the folder itself is looked at; a lone "/" is kept
        // as it is.
        const QFileInfo folder(path.chopped(1).isEmpty() ? path : path.chopped(1));
        if (!folder.exists()) {
            return Utf8(WriteFailureText({WriteCause::FolderMissing, {}}));
        }
        return folder.isDir() ? QString() : QStringLiteral("não é uma pasta");
    }
    const QFileInfo target(path);
    // A file not there yet is accepted; its folder is not tested here.
    if (!target.exists()) {
        return QString();
    }
    // An existing folder is accepted only when per-tracker names put the files inside it.
    if (target.isDir()) {
        return perTracker ? QString() : Utf8(WriteFailureText({WriteCause::Folder, {}}));
    }
    // A device or a FIFO never takes a file (nor, with a serial number added, gives a name to
    // one: "/dev/null-1001").
    return target.isFile() ? QString() : Utf8(WriteFailureText({WriteCause::NotRegular, {}}));
}
}  // namespace travo::jobs
