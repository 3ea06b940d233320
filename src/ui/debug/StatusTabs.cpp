/*
 * Builds the diagnostics tab widget from the DebugTabs table and updates its labels from a
 * DebugStatusView. Each tab holds up to two grids, one for the left row list and one for the
 * right. Each row pairs a bold caption with either a value label or the stacked signal pictures.
 * As they are built, value labels are stored in labels_ by StatusLabel index and pictures in
 * pictures_ by bar count. ApplyView and ClearStatusLabels reach the widgets only through those
 * arrays, so every StatusLabel must have been built from the table before either is called.
 */
#include "ui/debug/StatusTabs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>

#include "ui/PlainText.h"
#include "ui/widgets/SignalBars.h"

namespace travo {
namespace {

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QFont Bold(QFont font) {
    font.setBold(true);
    return font;
}

}  // namespace

void SetTextColour(QLabel* label, TextColour colour) {
    const Rgb rgb = RgbOf(colour);
    const QColor wanted(rgb.r, rgb.g, rgb.b);
    // Returns early when the colour is already set, so repeated updates do not reassign the
    // palette.
    if (label->palette().color(QPalette::WindowText) == wanted) {
        return;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, wanted);
    label->setPalette(palette);
}

StatusTabs::StatusTabs(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("PageControlDebug"));
    for (const DebugTab& tab : DebugTabs()) {
        addTab(BuildTab(tab), Text(tab.caption));
    }
    setCurrentIndex(0);
}

QWidget* StatusTabs::BuildTab(const DebugTab& tab) {
    auto* page = new QWidget(this);
    page->setObjectName(Text(tab.objectName));
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(12, 12, 12, 12);
    columns->setSpacing(32);
    for (std::span<const DebugRow> rows : {tab.left, tab.right}) {
        // An empty list is skipped, so a tab with only left rows gets a single grid.
        if (rows.empty()) {
            continue;
        }
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(6);
        AddRows(page, grid, rows);
        // Comparing data pointers identifies the left pass; the minimum width applies only when a
        // right column exists.
        if (!tab.right.empty() && rows.data() == tab.left.data()) {
            // Room for the longest value, so the right column does not move as values change.
            const QFontMetrics bold(Bold(font()));
            grid->setColumnMinimumWidth(
                1, bold.horizontalAdvance(QStringLiteral("Registrado (ROAMING)")));
        }
        // A stretch row after the last row keeps the rows at the top.
        grid->setRowStretch(grid->rowCount(), 1);
        columns->addLayout(grid);
    }
    columns->addStretch(1);
    return page;
}

void StatusTabs::AddRows(QWidget* page, QGridLayout* grid, std::span<const DebugRow> rows) {
    int line = 0;
    for (const DebugRow& row : rows) {
        auto* caption = new QLabel(Text(row.caption), page);
        caption->setFont(Bold(caption->font()));
        grid->addWidget(caption, line, 0, Qt::AlignLeft | Qt::AlignVCenter);
        // A row without a value shows the signal pictures in its place.
        if (row.value) {
            grid->addWidget(ValueLabel(*row.value, page), line, 1,
                            Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            grid->addWidget(SignalPictures(page), line, 1, Qt::AlignLeft | Qt::AlignVCenter);
        }
        ++line;
        if (row.lineBelow) {
            grid->addWidget(ValueLabel(*row.lineBelow, page), line, 1, Qt::AlignLeft);
            ++line;
        }
    }
}

QLabel* StatusTabs::ValueLabel(StatusLabel which, QWidget* parent) {
    auto* label = new QLabel(Text(kNoInformationText), parent);
    label->setObjectName(Text(StatusLabelName(which)));
    label->setFont(Bold(label->font()));
    SetTextColour(label, TextColour::Blue);
    // Registers the label by its StatusLabel index; if a StatusLabel appeared twice in the table,
    // the later label would be kept.
    labels_[IndexOf(which)] = label;
    return label;
}

QWidget* StatusTabs::SignalPictures(QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setFixedSize(kSignalPictureWidth, kSignalPictureHeight);
    // All six lie at one place and stay visible until a record picks one; the no-signal
    // picture, added first, is the one on top.
    auto* stack = new QStackedLayout(holder);
    // StackAll keeps every picture shown at once, rather than only the current index.
    stack->setStackingMode(QStackedLayout::StackAll);
    for (int bars = 0; bars <= 5; ++bars) {
        auto* picture = new QLabel(holder);
        picture->setObjectName(bars == 0 ? QStringLiteral("ImageSemSinal")
                                         : QStringLiteral("ImageSinal%1").arg(bars));
        picture->setPixmap(SignalBarsPixmap(bars));
        picture->setFixedSize(kSignalPictureWidth, kSignalPictureHeight);
        stack->addWidget(picture);
        pictures_[static_cast<std::size_t>(bars)] = picture;
    }
    return holder;
}

QLabel* StatusTabs::signalPicture(int signalClass) const {
    // at() throws std::out_of_range for a class outside 0 to 5.
    return pictures_.at(static_cast<std::size_t>(signalClass));
}

void StatusTabs::ApplyView(const DebugStatusView& view) {
    for (std::size_t k = 0; k < kStatusLabelCount; ++k) {
        const LabelValue& value = view.labels[k];
        labels_[k]->setText(QString::fromStdString(value.text));
        // An absent colour keeps the label's current colour.
        if (value.colour) {
            SetTextColour(labels_[k], *value.colour);
        }
    }
    label(StatusLabel::Aba3_1)->setToolTip(PlainToolTip(QString::fromStdString(view.moduleHint)));
    // Only the picture whose index equals signalClass stays visible; a class above 5 hides them
    // all.
    for (std::size_t bars = 0; bars < pictures_.size(); ++bars) {
        pictures_[bars]->setVisible(bars == view.signalClass);
    }
}

void StatusTabs::ClearStatusLabels() {
    for (std::size_t k = 0; k < kStatusLabelCount; ++k) {
        const StatusLabel which = StatusLabelAt(k);
        if (ClearResetsText(which)) {
            labels_[k]->setText(Text(kNoInformationText));
        }
        if (ClearTurnsBlue(which)) {
            SetTextColour(labels_[k], TextColour::Blue);
        }
    }
    // Starts at 1: the bar pictures are hidden, and the no-signal picture keeps whatever
    // visibility ApplyView last gave it.
    for (std::size_t bars = 1; bars < pictures_.size(); ++bars) {
        pictures_[bars]->hide();
    }
}

}  // namespace travo
