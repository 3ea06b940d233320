/*
 * Turns an installation report into a one-page A4 PDF. InstallReportHtml writes the whole report
 * as one HTML string and escapes every value taken from the report. RenderPdf lays that HTML out
 * in a QTextDocument measured against a QPdfWriter, then paints it, shrunk until it fits, into an
 * in-memory buffer. The save functions render first and pass the finished bytes to
 * WriteReportFiles only when rendering succeeded, so a failed render writes nothing.
 * SaveInstallReport also writes the JSON form beside the PDF.
 */
#include "report/InstallReportPdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <optional>

namespace travo {
namespace {

// Each overload turns its text into HTML-safe form; the std::string and C-string forms read their
// bytes as UTF-8.
QString Esc(const QString& text) {
    return text.toHtmlEscaped();
}

QString Esc(const char* text) {
    return QString::fromUtf8(text).toHtmlEscaped();
}

QString Esc(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

// Passed is green and Failed is red; Waiting, and any value the switch does not name, fall through
// to blue.
QString StateColour(CheckItemState state) {
    switch (state) {
        case CheckItemState::Passed:
            return QStringLiteral("#008000");
        case CheckItemState::Failed:
            return QStringLiteral("#ff0000");
        case CheckItemState::Waiting:
            break;
    }
    return QStringLiteral("#0000ff");
}

// Cells go in as given, so each caller escapes the text it puts there. Passing "th" makes a header
// row.
QString Row(const QStringList& cells, const QString& tag = QStringLiteral("td")) {
    QString row = QStringLiteral("<tr>");
    for (const QString& cell : cells) {
        row += QStringLiteral("<%1>%2</%1>").arg(tag, cell);
    }
    return row + QStringLiteral("</tr>");
}

QString DurationText(std::int64_t ms) {
    // Negative durations count as zero. For example, 125400 ms gives 125 s, shown as "2 min 05 s".
    const std::int64_t seconds = std::max<std::int64_t>(0, ms) / 1000;
    return QStringLiteral("%1 min %2 s")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// One settings page: its caption and its fields, two to a line.
QString SectionHtml(const ReportSection& section) {
    QString html = QStringLiteral("<p class='page'>%1</p>").arg(Esc(section.caption));
    // A section with a missing note shows only its caption and that note, in red, in place of its
    // fields.
    if (!section.missing.isEmpty()) {
        return html + QStringLiteral("<p class='missing'>%1</p>").arg(Esc(section.missing));
    }
    html += QStringLiteral("<table class='fields' width='100%' cellspacing='0' cellpadding='1'>");
    for (const ReportField& field : section.fields) {
        html += Row({Esc(field.caption), QStringLiteral("<b>%1</b>").arg(Esc(field.value))});
    }
    return html + QStringLiteral("</table>");
}

// Lays the document out for the page, shrinking it until it fits one page.
void PaintOnePage(QTextDocument& document, QPainter& painter, const QRectF& page) {
    // Each try lays the text out at the page width divided by the scale, so once painted at that
    // scale it spans the full width. The scale falls by 5% a try, and the 40 tries bound it at
    // about 0.13 of full size.
    qreal scale = 1.0;
    for (int step = 0; step < 40; ++step) {
        document.setTextWidth(page.width() / scale);
        if (document.size().height() * scale <= page.height()) {
            break;
        }
        scale *= 0.95;
    }
    painter.save();
    painter.translate(page.topLeft());
    painter.scale(scale, scale);
    document.drawContents(&painter);
    painter.restore();
}

}  // namespace

QString InstallReportHtml(const InstallReport& report) {
    const InstallCheckResult& result = report.result;
    QString html = QStringLiteral(
        "<html><head><style>"
        "h1 { font-size: 15pt; margin: 0; }"
        "h2 { font-size: 11pt; margin-top: 10px; margin-bottom: 3px; }"
        "p.verdict { font-size: 14pt; font-weight: bold; margin-top: 4px; margin-bottom: 4px; }"
        "p.page { font-weight: bold; margin-top: 4px; margin-bottom: 1px; }"
        "p.missing { color: #ff0000; margin: 0; }"
        "table.grid { border-collapse: collapse; }"
        "table.grid td, table.grid th { border: 1px solid #808080; padding: 2px; }"
        "th { background-color: #e0e0e0; text-align: left; }"
        "td.label { color: #404040; }"
        "</style></head><body>");
    html += QStringLiteral("<h1>Relatório de instalação do rastreador</h1>");
    const bool passed = result.passed();
    html += QStringLiteral("<p class='verdict' style='color:%1'>Resultado: %2</p>")
                .arg(passed ? QStringLiteral("#008000") : QStringLiteral("#ff0000"),
                     Esc(VerdictText(result)));

    html += QStringLiteral("<table class='grid' width='100%' cellspacing='0'>");
    const QString serial = QString::number(static_cast<qint64>(report.tracker.serial));
    html +=
        Row({QStringLiteral("Data e hora"),
             Esc(report.time.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))),
             QStringLiteral("Técnico"), QStringLiteral("<b>%1</b>").arg(Esc(report.technician))});
    // Any system other than Volts24 is printed as 12 V.
    html += Row({QStringLiteral("Veículo"), QStringLiteral("<b>%1</b>").arg(Esc(report.vehicle)),
                 QStringLiteral("Sistema elétrico"),
                 result.system == VehicleSystem::Volts24 ? QStringLiteral("24 V")
                                                         : QStringLiteral("12 V")});
    html += Row({QStringLiteral("Modelo"), Esc(report.tracker.model), QStringLiteral("Versão"),
                 Esc(report.tracker.version)});
    // The duration is the result's end time minus its start time, followed by the count of status
    // records.
    html += Row({QStringLiteral("Número serial"), serial, QStringLiteral("Duração da verificação"),
                 Esc(DurationText(result.endedMs - result.startedMs)) +
                     QStringLiteral(" (%1 registros de status)").arg(result.records)});
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h2>Itens verificados</h2>");
    html += QStringLiteral("<table class='grid' width='100%' cellspacing='0'>");
    html += Row({QStringLiteral("Item"), QStringLiteral("Valor"), QStringLiteral("Limite"),
                 QStringLiteral("Resultado")},
                QStringLiteral("th"));
    // There is one row per check item, in CheckItemTable's order; the limit shown depends on the
    // vehicle's electrical system.
    for (const CheckItemInfo& info : CheckItemTable()) {
        const CheckItemStatus& status = result[info.item];
        html += Row({Esc(info.caption), Esc(status.value),
                     Esc(CheckLimitText(info.item, result.system)),
                     QStringLiteral("<b style='color:%1'>%2</b>")
                         .arg(StateColour(status.state), Esc(CheckItemStateText(status.state)))});
    }
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h2>Última posição válida</h2>");
    // Without a valid position, the section says so rather than staying empty.
    if (result.lastPosition) {
        html += QStringLiteral("<p>Latitude %1 &nbsp; Longitude %2 &nbsp; Hora GPS %3</p>")
                    .arg(Esc(LatitudeText(*result.lastPosition)),
                         Esc(LongitudeText(*result.lastPosition)),
                         Esc(GpsTimeText(*result.lastPosition)));
    } else {
        html += QStringLiteral("<p>Nenhuma posição válida recebida.</p>");
    }

    html += QStringLiteral("<h2>Configuração lida do rastreador</h2>");
    if (report.configuration.empty()) {
        // With no pages read, the configuration note takes their place, in red.
        html += QStringLiteral("<p class='missing'>%1</p>").arg(Esc(report.configurationNote));
    } else {
        // Two columns of pages, filled in order.
        const std::size_t half = (report.configuration.size() + 1) / 2;
        QString left;
        QString right;
        // The left column gets the first half, rounded up: five pages put three on the left and
        // two on the right.
        for (std::size_t k = 0; k < report.configuration.size(); ++k) {
            (k < half ? left : right) += SectionHtml(report.configuration[k]);
        }
        html += QStringLiteral(
                    "<table width='100%' cellspacing='0' cellpadding='0'><tr>"
                    "<td width='50%' valign='top' style='padding-right:8px'>%1</td>"
                    "<td width='50%' valign='top'>%2</td></tr></table>")
                    .arg(left, right);
    }

    html += QStringLiteral(
        "<p style='margin-top:28px'>Assinatura do técnico: "
        "______________________________________ &nbsp; Data: ____/____/________</p>");
    html += QStringLiteral("</body></html>");
    return html;
}

namespace {

// The page rendered in memory: the files are only touched once it is whole.
std::optional<QByteArray> RenderPdf(const InstallReport& report, QString* error) {
    // The PDF goes into memory; the inner block ends the painter and the writer before the
    // buffer's bytes are taken.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
        // At 300 dpi, the writer's width and height used for the page below are in 300-dpi pixels.
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("Relatório de instalação do rastreador"));
        writer.setCreator(QStringLiteral("Configurador TRAVO-MICRO"));
        QPainter painter;
        // If painting cannot start, the error text is set when the caller passed a pointer for it,
        // and nothing is returned, so no file is written.
        if (!painter.begin(&writer)) {
            if (error != nullptr) {
                *error = QStringLiteral("Erro ao tentar gerar o relatório em PDF.");
            }
            return std::nullopt;
        }
        QTextDocument document;
        // Laying the text out with the writer's own metrics keeps the measured heights equal to
        // those of the printed page.
        document.documentLayout()->setPaintDevice(&writer);
        document.setDocumentMargin(0);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(9);
        // No ligatures: "fi" stays two letters, so the text is found when searched or copied.
        font.setStyleStrategy(QFont::PreferNoShaping);
        document.setDefaultFont(font);
        document.setHtml(InstallReportHtml(report));
        // This is the writer's drawable area, inside the margins set above, starting at its own
        // origin.
        const QRectF page(QPointF(0, 0), QSizeF(writer.width(), writer.height()));
        PaintOnePage(document, painter, page);
        painter.end();
    }
    return buffer.data();
}

}  // namespace

bool SaveInstallReportPdf(const QString& path, const InstallReport& report, QString* error) {
    // A failed render stops here, and WriteReportFiles is not called.
    const std::optional<QByteArray> pdf = RenderPdf(report, error);
    return pdf && WriteReportFiles({{path, *pdf}}, error);
}

bool SaveInstallReport(const QString& pdfPath, const InstallReport& report, QString* error) {
    // Both written before either takes its place: a failure replaces neither.
    const std::optional<QByteArray> pdf = RenderPdf(report, error);
    // The JSON form goes to the path JsonPathBeside derives from the PDF's path.
    return pdf &&
           WriteReportFiles({{pdfPath, *pdf}, {JsonPathBeside(pdfPath), InstallReportJson(report)}},
                            error);
}

}  // namespace travo
