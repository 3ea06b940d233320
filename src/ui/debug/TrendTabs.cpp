/*
 * Builds the diagnostics window's two trend pages, the charts page and the track page, which both
 * draw from the one TrendSession owned here. AddRecord feeds each record into that session and
 * starts a single-shot timer, so a burst of records ends in one repaint of both views and the
 * range label. The buttons change the session's range, or the track view's framing, and most of
 * them repaint at once. SaveImage handles both "Salvar imagem…" buttons: it asks for a name,
 * confirms any overwrite, renders the widget to PNG in memory and then writes the file. The pages
 * have no parent until AddTo puts them in a tab widget.
 */
#include "ui/debug/TrendTabs.h"

#include <QBuffer>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "session/WholeFiles.h"
#include "ui/Prompts.h"
#include "ui/widgets/TrackView.h"
#include "ui/widgets/TrendChart.h"

namespace travo {
namespace {

// Four repaints a second at most, also when a playback delivers eight records a second.
constexpr int kRefreshMs = 250;
// Beyond half an hour on view a pixel column holds several seconds of records: one repaint a
// second shows everything there is, and a day on view repaints no more than that.
constexpr int kSlowRefreshMs = 1000;
// 30 × 60 × 1000 = 1,800,000 ms. AddRecord compares the visible span against this to choose
// between the 250 ms and the 1000 ms interval.
constexpr std::int64_t kSlowRefreshSpanMs = 30 * 60 * 1000;

// With auto-default off, a button never becomes the default button when it takes focus, so Enter
// elsewhere in the window does not press it.
QPushButton* Button(const char* caption, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromUtf8(objectName));
    button->setAutoDefault(false);
    return button;
}

// Uses the computer's local time to 1-second precision. The Frozen range label shows two of these
// joined by " a ".
QString TimeText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

}  // namespace

// The suffix check ignores case: "Graficos.PNG" is kept as it is, "Graficos" becomes
// "Graficos.png", and "Graficos.jpg" becomes "Graficos.jpg.png".
QString ImagePathFor(const QString& chosen) {
    if (chosen.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        return chosen;
    }
    return chosen + QStringLiteral(".png");
}

// The timer is single-shot, and AddRecord only starts it while it is idle. Records that arrive
// during one interval therefore share a single repaint. Both pages must exist before
// ShowRangeText, because it writes to rangeText_.
TrendTabs::TrendTabs(Prompts& prompts, QObject* parent) : QObject(parent), prompts_(prompts) {
    refresh_.setSingleShot(true);
    connect(&refresh_, &QTimer::timeout, this, &TrendTabs::RefreshTimerTimeout);
    BuildChartPage();
    BuildTrackPage();
    ShowRangeText();
}

TrendTabs::~TrendTabs() {
    // The pages draw from this object's session: they go with it, wherever they are shown.
    delete chartPage_;
    // The pages are QPointers. If a tab widget has already destroyed them, the pointers are null
    // and these deletes do nothing. Otherwise deleting a page also takes it out of its tab widget.
    delete trackPage_;
}

void TrendTabs::BuildChartPage() {
    // The page is created without a parent. This object owns it until AddTo hands it to a
    // QTabWidget.
    chartPage_ = new QWidget;
    chartPage_->setObjectName(QStringLiteral("TabSheetGraficos"));
    auto* layout = new QVBoxLayout(chartPage_);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* buttons = new QHBoxLayout;
    rangeText_ = new QLabel(chartPage_);
    rangeText_->setObjectName(QStringLiteral("LabelFaixaGraficos"));
    auto* follow = Button("Últimos 10 min", "BtnSeguirGraficos", chartPage_);
    auto* whole = Button("Sessão inteira", "BtnSessaoGraficos", chartPage_);
    auto* save = Button("Salvar imagem…", "BtnSalvarGraficos", chartPage_);
    buttons->addWidget(rangeText_, 1);
    buttons->addWidget(follow);
    buttons->addWidget(whole);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    // The chart keeps a reference to session_, which is declared before the page pointers and so
    // outlives nothing it serves.
    chart_ = new TrendChart(session_, chartPage_);
    layout->addWidget(chart_, 1);

    connect(follow, &QPushButton::clicked, this, &TrendTabs::BtnSeguirGraficosClick);
    connect(whole, &QPushButton::clicked, this, &TrendTabs::BtnSessaoGraficosClick);
    connect(save, &QPushButton::clicked, this, &TrendTabs::BtnSalvarGraficosClick);
    // The label is also refreshed whenever the chart reports a change of range, not only on the
    // timer.
    connect(chart_, &TrendChart::rangeChanged, this, &TrendTabs::ShowRangeText);
}

void TrendTabs::BuildTrackPage() {
    trackPage_ = new QWidget;
    trackPage_->setObjectName(QStringLiteral("TabSheetTrajeto"));
    auto* layout = new QVBoxLayout(trackPage_);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* buttons = new QHBoxLayout;
    auto* fit = Button("Ajustar", "BtnSeguirTrajeto", trackPage_);
    auto* save = Button("Salvar imagem…", "BtnSalvarTrajeto", trackPage_);
    buttons->addStretch(1);
    buttons->addWidget(fit);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    track_ = new TrackView(session_, trackPage_);
    layout->addWidget(track_, 1);

    connect(fit, &QPushButton::clicked, this, &TrendTabs::BtnSeguirTrajetoClick);
    connect(save, &QPushButton::clicked, this, &TrendTabs::BtnSalvarTrajetoClick);
}

// Appends the charts page first and the track page second. Calling this again would move both
// pages to the new tab widget.
void TrendTabs::AddTo(QTabWidget* tabs) {
    tabs->addTab(chartPage_, QString::fromUtf8(kTrendChartTabCaption));
    tabs->addTab(trackPage_, QString::fromUtf8(kTrackTabCaption));
}

void TrendTabs::AddRecord(const DebugStatusView& view, std::int64_t receivedMs,
                          TrendSource source) {
    session_.Add(view.readings, receivedMs, source);
    // The interval is chosen once, from the visible span when the first record of a burst arrives.
    // If the span is an hour, the timer gets 1000 ms and further records until timeout only go
    // into the session.
    if (!refresh_.isActive()) {
        refresh_.start(session_.VisibleRange().SpanMs() > kSlowRefreshSpanMs ? kSlowRefreshMs
                                                                             : kRefreshMs);
    }
}

void TrendTabs::Clear() {
    session_.Clear();
    // Repaints right away instead of waiting for the timer, so the emptied views show at once.
    RefreshTimerTimeout();
}

void TrendTabs::RefreshTimerTimeout() {
    // update() on a page that is not on screen costs nothing.
    chart_->update();
    track_->update();
    ShowRangeText();
}

// For Follow, followSpanMs is shown in minutes with 3 significant digits: 600000 gives "10" and
// 90000 gives "1.5". The label is only written when the text differs, so a timer tick that changes
// nothing does no relayout.
void TrendTabs::ShowRangeText() {
    QString text;
    switch (session_.range().mode()) {
        case RangeMode::Follow:
            text = QStringLiteral("Últimos %1 min")
                       .arg(session_.range().followSpanMs() / 60000.0, 0, 'g', 3);
            break;
        case RangeMode::Whole:
            text = QStringLiteral("Sessão inteira");
            break;
        case RangeMode::Frozen: {
            const TimeRange range = session_.VisibleRange();
            text = TimeText(range.fromMs) + QStringLiteral(" a ") + TimeText(range.toMs);
            break;
        }
    }
    if (rangeText_->text() != text) {
        rangeText_->setText(text);
    }
}

void TrendTabs::BtnSeguirGraficosClick() {
    session_.range().Reset();
    // Repaints and relabels straight away so the click takes effect without waiting for a new
    // record.
    RefreshTimerTimeout();
}

void TrendTabs::BtnSessaoGraficosClick() {
    session_.range().ShowWhole();
    RefreshTimerTimeout();
}

void TrendTabs::BtnSeguirTrajetoClick() {
    // Only reframes the track view. The chart range and the label stay as they are.
    track_->Follow();
}

void TrendTabs::BtnSalvarGraficosClick() {
    SaveImage(chart_, QStringLiteral("Graficos.png"));
}

void TrendTabs::BtnSalvarTrajetoClick() {
    SaveImage(track_, QStringLiteral("Trajeto.png"));
}

// An empty name from the dialog means the user cancelled. The overwrite check runs on the path
// with ".png" already added, so it asks about the file that will actually be written.
void TrendTabs::SaveImage(QWidget* view, const QString& proposedName) {
    const QString chosen = prompts_.AskSaveFileName(view, proposedName);
    if (chosen.isEmpty()) {
        return;
    }
    const QString path = ImagePathFor(chosen);
    if (!prompts_.AskReplaceExisting(view, {path})) {
        return;
    }
    // What is on screen, at the size it is shown; encoded first, then written whole.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The widget is grabbed at its on-screen size and encoded into the in-memory buffer.
    // SaveWholeFiles runs only if the encoding succeeds. If encoding fails, a failure is made up
    // here with the path and a cause, so both kinds of failure reach the same error message.
    const std::optional<FileSaveFailure> failure =
        view->grab().save(&buffer, "PNG")
            ? SaveWholeFiles({{path, png}})
            : FileSaveFailure{path, QStringLiteral("a imagem não pôde ser gerada")};
    if (failure) {
        prompts_.ShowError(view, QStringLiteral("Erro ao tentar gravar a imagem \"%1\" (%2).")
                                     .arg(failure->path, failure->cause));
    }
}

}  // namespace travo
