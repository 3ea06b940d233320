/*
 * Builds a fixed-width dialog showing everything recorded for one history entry. The constructor
 * stacks the sections in order: a heading with the kind and outcome, the job's message, a
 * two-column "Trabalho" grid, then sections that appear only when their keys are in entry.details.
 * Those are the record table, the update data, the installation check and the files with "Abrir"
 * buttons. Any details key not in KnownKeys is listed afterwards under "Outros dados". File
 * opening goes through the injected opener, and every failure is shown through Prompts.
 */
#include "ui/history/HistoryDetails.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "report/SpreadsheetCsv.h"
#include "ui/PlainText.h"
#include "ui/Prompts.h"
#include "ui/ToolWindow.h"
#include "ui/history/HistoryColumns.h"

namespace travo {
namespace {

// Fixed width in pixels, applied at the end of the constructor. The height follows the sections
// that were added.
constexpr int kDialogWidth = 780;
// The tables grow with their rows up to this many. Beyond that they scroll.
constexpr int kMostRowsInView = 10;

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// The keys of the details this dialog lays out; any other is listed as it is.
const QStringList& KnownKeys() {
    // AddOthers skips every key listed here. A key that one of the sections lays out must be
    // listed, or it would also be shown raw under "Outros dados".
    static const QStringList keys = {
        QStringLiteral("records"),     QStringLiteral("file"),
        QStringLiteral("image_model"), QStringLiteral("image_version"),
        QStringLiteral("packets"),     QStringLiteral("line_rate"),
        QStringLiteral("duration_ms"), QStringLiteral("items"),
        QStringLiteral("verdict"),     QStringLiteral("vehicle"),
        QStringLiteral("technician"),  QStringLiteral("files"),
    };
    return keys;
}

// The text can be selected with the mouse, so the technician can copy values such as serials and
// paths.
QLabel* Value(QWidget* parent, const QString& text, const char* name) {
    auto* label = Named(new QLabel(text, parent), name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Only the WindowText role is changed. That is the role a QLabel paints its text with, so any
// other palette set on the widget is kept.
void Colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Failure, and any value outside the enum, falls through to red.
QColor ToneColour(HistoryTone tone) {
    switch (tone) {
        case HistoryTone::Success:
            return kGreen;
        case HistoryTone::Running:
            return kBlue;
        case HistoryTone::Failure:
            break;
    }
    return kRed;
}

// A check item's state as the check window draws it.
QColor ItemColour(const QString& result) {
    if (result == QLatin1String("aprovado")) {
        return kGreen;
    }
    return result == QLatin1String("reprovado") ? kRed : kBlue;
}

// A read-only table of `rows`, as tall as its rows up to kMostRowsInView.
QTableWidget* Table(QWidget* parent, const char* name, const QStringList& captions,
                    const std::vector<QStringList>& rows) {
    // The table has one row per entry in rows and one column per caption. Cells are filled only as
    // far as each row's texts go.
    auto* table = Named(
        new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(captions.size()), parent),
        name);
    table->setHorizontalHeaderLabels(captions);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setWordWrap(false);
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const QStringList& texts = rows[static_cast<std::size_t>(row)];
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setToolTip(PlainToolTip(texts[column]));
            table->setItem(row, column, item);
        }
    }
    const QFontMetrics metrics(table->font());
    // Each row is the font's height plus 8 pixels. The fixed height below is computed from this
    // same size.
    table->verticalHeader()->setDefaultSectionSize(metrics.height() + 8);
    table->setFocusPolicy(Qt::NoFocus);
    table->resizeColumnsToContents();
    // Every column but the last gets 12 pixels of padding. The last column stretches to fill
    // whatever width remains.
    for (int column = 0; column + 1 < table->columnCount(); ++column) {
        table->setColumnWidth(column, table->columnWidth(column) + 12);
    }
    table->horizontalHeader()->setStretchLastSection(true);
    // The table is never shorter than one row or taller than kMostRowsInView. For example, 0 rows
    // still reserve one row's height, and 25 rows show 10 and scroll.
    const int shown = std::clamp(static_cast<int>(rows.size()), 1, kMostRowsInView);
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth() +
                          shown * table->verticalHeader()->defaultSectionSize());
    return table;
}

QGroupBox* Group(QVBoxLayout* layout, QWidget* parent, const QString& title, const char* name) {
    auto* group = Named(new QGroupBox(title, parent), name);
    layout->addWidget(group);
    return group;
}

}  // namespace

HistoryDetailsDialog::HistoryDetailsDialog(const history::Entry& entry, Prompts& prompts,
                                           FileOpener opener, QWidget* parent)
    : QDialog(parent), entry_(entry), prompts_(prompts), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("DetalhesHistorico"));
    setWindowTitle(QStringLiteral("Histórico - %1 de %2")
                       .arg(HistoryColumnText(entry_, HistoryColumn::Kind),
                            HistoryTimeText(entry_.startedMs)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    AddFields(layout);
    // A missing "records" key gives an empty array, so the section is left out.
    const QJsonArray records = entry_.details.value(QStringLiteral("records")).toArray();
    if (!records.isEmpty()) {
        AddRecords(layout, records);
    }
    // The update and check sections depend only on the key being present, whatever its value is.
    if (entry_.details.contains(QStringLiteral("image_version"))) {
        AddUpdate(layout);
    }
    if (entry_.details.contains(QStringLiteral("items"))) {
        AddCheck(layout);
    }
    AddFiles(layout);
    AddOthers(layout);
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("BtnFechar"));
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setFixedWidth(kDialogWidth);
    // Nearly every text here was written by some computer, a person or the team's server.
    ShowTextsAsTyped(this);
}

void HistoryDetailsDialog::AddFields(QVBoxLayout* layout) {
    // The kind and how it ended, then the job's message: what the technician looks for first.
    auto* heading = new QHBoxLayout;
    auto* kind = Value(this, HistoryColumnText(entry_, HistoryColumn::Kind), "ValorTipo");
    QFont large = kind->font();
    large.setBold(true);
    // The kind and the outcome share this font, 1.25 times the label's point size and bold.
    large.setPointSizeF(large.pointSizeF() * 1.25);
    kind->setFont(large);
    auto* outcome =
        Value(this, HistoryColumnText(entry_, HistoryColumn::Outcome), "ValorResultado");
    outcome->setFont(large);
    Colour(outcome, ToneColour(HistoryToneOf(entry_)));
    heading->addWidget(kind);
    heading->addSpacing(12);
    heading->addWidget(outcome);
    heading->addStretch(1);
    layout->addLayout(heading);
    if (!entry_.message.isEmpty()) {
        auto* message = Value(this, entry_.message, "ValorMensagem");
        message->setWordWrap(true);
        layout->addWidget(message);
    }

    auto* group = Group(layout, this, QStringLiteral("Trabalho"), "GrupoTrabalho");
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(10);
    // Columns 0 and 2 hold captions and columns 1 and 3 hold values, so only the value columns
    // take the extra width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    struct Field {
        const char* caption;
        QString value;
        const char* name;
    };
    const Field left[] = {
        {"Início:", HistoryTimeText(entry_.startedMs), "ValorInicio"},
        {"Fim:", HistoryTimeText(entry_.endedMs), "ValorFim"},
        {"Duração:", HistoryDurationText(entry_), "ValorDuracao"},
        {"Porta:", entry_.port, "ValorPorta"},
        {"Onde:", HistoryColumnText(entry_, HistoryColumn::Place), "ValorOnde"},
        {"Computador:", entry_.computer, "ValorComputador"},
        {"Usuário:", entry_.user, "ValorUsuario"},
    };
    // The right column is a vector because "Versão nova" is added only after an update. It has 5
    // or 6 rows, while the left column always has 7.
    std::vector<Field> right = {
        {"Serial:", HistoryColumnText(entry_, HistoryColumn::Serial), "ValorSerial"},
        {"Modelo:", HistoryColumnText(entry_, HistoryColumn::Model), "ValorModelo"},
        {"Versão:", HistoryFirmwareText(entry_.firmware), "ValorVersao"},
    };
    if (entry_.newFirmware >= 0) {
        right.push_back(
            {"Versão nova:", HistoryFirmwareText(entry_.newFirmware), "ValorVersaoNova"});
    }
    right.push_back(
        {"Processo:", entry_.pid > 0 ? QString::number(entry_.pid) : QString(), "ValorProcesso"});
    right.push_back({"Identificação:", entry_.uid, "ValorIdentificacao"});
    const auto place = [&](const Field& field, int row, int column) {
        auto* caption = new QLabel(QString::fromUtf8(field.caption), group);
        grid->addWidget(caption, row, column, Qt::AlignLeft | Qt::AlignTop);
        auto* value = Value(group, field.value, field.name);
        grid->addWidget(value, row, column + 1, Qt::AlignLeft | Qt::AlignTop);
    };
    // Both columns start at grid row 0, so the two lists sit side by side and the longer one sets
    // the group's height.
    int row = 0;
    for (const Field& field : left) {
        place(field, row++, 0);
    }
    row = 0;
    for (const Field& field : right) {
        place(field, row++, 2);
    }
}

void HistoryDetailsDialog::AddRecords(QVBoxLayout* layout, const QJsonArray& records) {
    std::vector<QStringList> rows;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        // A missing "record" reads as 0, and a missing title or result reads as an empty string.
        rows.push_back({QString::number(record.value(QStringLiteral("record")).toInt()),
                        record.value(QStringLiteral("title")).toString(),
                        record.value(QStringLiteral("result")).toString()});
    }
    auto* group = Group(layout, this, QStringLiteral("Registros"), "GrupoRegistros");
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(Table(
        group, "TabelaRegistros",
        {QStringLiteral("Registro"), QStringLiteral("Título"), QStringLiteral("Resultado")}, rows));
}

void HistoryDetailsDialog::AddUpdate(QVBoxLayout* layout) {
    const QJsonObject& details = entry_.details;
    auto* group = Group(layout, this, QStringLiteral("Atualização"), "GrupoAtualizacao");
    auto* form = new QFormLayout(group);
    // trimmed() drops the joining space when one part is missing: no model and version "1.03" give
    // "1.03", and neither part gives an empty value.
    const QString image =
        (details.value(QStringLiteral("image_model")).toString() + QLatin1Char(' ') +
         details.value(QStringLiteral("image_version")).toString())
            .trimmed();
    form->addRow(QStringLiteral("Imagem:"), Value(group, image, "ValorImagem"));
    const auto number = [&](const char* key) {
        const QJsonValue value = details.value(QLatin1String(key));
        // Only JSON numbers are shown. A number stored as a string gives an empty value.
        return value.isDouble() ? QString::number(value.toInteger()) : QString();
    };
    form->addRow(QStringLiteral("Pacotes:"), Value(group, number("packets"), "ValorPacotes"));
    const QString rate = number("line_rate");
    form->addRow(
        QStringLiteral("Velocidade da linha:"),
        Value(group,
              rate.isEmpty() || rate == QLatin1String("0") ? QString()
                                                           : rate + QStringLiteral(" bit/s"),
              "ValorVelocidade"));
    const QJsonValue duration = details.value(QStringLiteral("duration_ms"));
    form->addRow(QStringLiteral("Tempo da atualização:"),
                 Value(group,
                       duration.isDouble() && duration.toInteger() > 0
                           ? CsvDecimal(static_cast<double>(duration.toInteger()) / 1000.0, 1) +
                                 QStringLiteral(" s")
                           : QString(),
                       "ValorTempoAtualizacao"));
}

void HistoryDetailsDialog::AddCheck(QVBoxLayout* layout) {
    const QJsonObject& details = entry_.details;
    auto* group =
        Group(layout, this, QStringLiteral("Verificação de instalação"), "GrupoVerificacao");
    auto* inner = new QVBoxLayout(group);
    auto* form = new QFormLayout;
    const QString verdict = details.value(QStringLiteral("verdict")).toString();
    auto* verdictLabel = Value(group, verdict, "ValorVeredito");
    QFont bold = verdictLabel->font();
    bold.setBold(true);
    verdictLabel->setFont(bold);
    // Only the exact upper-case "APROVADO" is green here. Anything else, including an empty
    // verdict, is red, unlike ItemColour's blue default.
    Colour(verdictLabel, verdict == QLatin1String("APROVADO") ? kGreen : kRed);
    form->addRow(QStringLiteral("Resultado:"), verdictLabel);
    form->addRow(QStringLiteral("Veículo:"),
                 Value(group, details.value(QStringLiteral("vehicle")).toString(), "ValorVeiculo"));
    form->addRow(
        QStringLiteral("Técnico:"),
        Value(group, details.value(QStringLiteral("technician")).toString(), "ValorTecnico"));
    inner->addLayout(form);
    std::vector<QStringList> rows;
    for (const QJsonValue& value : details.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        rows.push_back({item.value(QStringLiteral("caption")).toString(),
                        item.value(QStringLiteral("value")).toString(),
                        item.value(QStringLiteral("limit")).toString(),
                        item.value(QStringLiteral("result")).toString()});
    }
    QTableWidget* table = Table(group, "TabelaItensVerificacao",
                                {QStringLiteral("Item"), QStringLiteral("Valor"),
                                 QStringLiteral("Limite"), QStringLiteral("Resultado")},
                                rows);
    // Each check row was built with four texts, so the item in column 3 exists in every row.
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* result = table->item(row, 3);
        result->setForeground(ItemColour(result->text()));
    }
    inner->addWidget(table);
}

void HistoryDetailsDialog::AddFiles(QVBoxLayout* layout) {
    std::vector<std::pair<QString, QString>> files;  // caption, path
    const QString file = entry_.details.value(QStringLiteral("file")).toString();
    if (!file.isEmpty()) {
        // The caption reads "Imagem:" for an update, judged by the image_version key or the
        // entry's kind, and "Perfil:" otherwise.
        const bool image = entry_.details.contains(QStringLiteral("image_version")) ||
                           entry_.kind == QLatin1String("update");
        files.emplace_back(image ? QStringLiteral("Imagem:") : QStringLiteral("Perfil:"), file);
    }
    for (const QJsonValue& value : entry_.details.value(QStringLiteral("files")).toArray()) {
        // A non-string entry converts to an empty string and is skipped, as is an empty path.
        if (!value.toString().isEmpty()) {
            files.emplace_back(QStringLiteral("Relatório:"), value.toString());
        }
    }
    if (files.empty()) {
        return;
    }
    auto* group = Group(layout, this, QStringLiteral("Arquivos"), "GrupoArquivos");
    auto* grid = new QGridLayout(group);
    grid->setColumnStretch(1, 1);
    for (const auto& [caption, path] : files) {
        // The counter numbers both the grid row and the object names "Arquivo<n>" and
        // "AbrirArquivo<n>".
        const int index = files_++;
        // The file is checked only while the dialog is built. A missing file is labelled as such
        // and its button is disabled. OpenFile checks again on each click.
        const bool there = QFileInfo(path).isFile();
        const QString shown = QDir::toNativeSeparators(path);
        auto* name =
            Value(group, there ? shown : shown + QStringLiteral(" (arquivo não encontrado)"),
                  QStringLiteral("Arquivo%1").arg(index).toLatin1().constData());
        name->setWordWrap(true);
        auto* open = new QPushButton(QStringLiteral("Abrir"), group);
        open->setObjectName(QStringLiteral("AbrirArquivo%1").arg(index));
        open->setEnabled(there);
        open->setAutoDefault(false);
        // The path is copied into the lambda because the structured binding refers into files, a
        // vector that is gone once this method returns.
        connect(open, &QPushButton::clicked, this, [this, path = path] { OpenFile(path); });
        grid->addWidget(new QLabel(caption, group), index, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(name, index, 1);
        grid->addWidget(open, index, 2);
    }
}

void HistoryDetailsDialog::AddOthers(QVBoxLayout* layout) {
    QFormLayout* form = nullptr;
    // QJsonObject iterates its keys in sorted order, so the unknown keys are listed
    // alphabetically.
    for (auto it = entry_.details.begin(); it != entry_.details.end(); ++it) {
        if (KnownKeys().contains(it.key())) {
            continue;
        }
        // The group is created only when the first unknown key turns up, so an entry with none
        // gets no empty "Outros dados" box.
        if (form == nullptr) {
            auto* group = Group(layout, this, QStringLiteral("Outros dados"), "GrupoOutros");
            form = new QFormLayout(group);
        }
        const QJsonValue value = it.value();
        QString text;
        // Arrays and objects are shown as compact JSON on one line. Scalars go through QVariant: 3
        // gives "3", true gives "true", and null gives an empty text.
        if (value.isArray() || value.isObject()) {
            text = QString::fromUtf8(
                (value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                    .toJson(QJsonDocument::Compact));
        } else {
            text = value.toVariant().toString();
        }
        auto* label = new QLabel(text, form->parentWidget());
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(it.key() + QLatin1Char(':'), label);
    }
}

void HistoryDetailsDialog::OpenFile(const QString& path) {
    // The file may have gone since the dialog was opened.
    if (!QFileInfo(path).isFile() || !opener_ || !opener_(QUrl::fromLocalFile(path))) {
        prompts_.ShowError(this, QStringLiteral("Não foi possível abrir o arquivo \"%1\".")
                                     .arg(QDir::toNativeSeparators(path)));
    }
}

}  // namespace travo
