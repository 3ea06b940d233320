#pragma once

#include <QTabWidget>
#include <array>
#include <span>

#include "diagnostics/DebugStatus.h"
#include "diagnostics/DebugTabs.h"

class QGridLayout;
class QLabel;

namespace travo {

// The five tabs of the diagnostics window (`PageControlDebug`), built from the tab table:
// bold captions, bold blue value labels reading "Sem informação", and the six signal pictures
// stacked in one place on the "Modem" tab.
class StatusTabs : public QTabWidget {
public:
    explicit StatusTabs(QWidget* parent);

    // Texts, colours, the hint of LabelStatusAba3_1 and the one visible signal picture.
    void ApplyView(const DebugStatusView& view);
    // Back to "Sem informação" and blue where the rule says so; the bar pictures hidden.
    void ClearStatusLabels();

    QLabel* label(StatusLabel which) const { return labels_[IndexOf(which)]; }
    // 0: ImageSemSinal, 1 to 5: ImageSinal1 to ImageSinal5.
    QLabel* signalPicture(int signalClass) const;

private:
    QWidget* BuildTab(const DebugTab& tab);
    void AddRows(QWidget* page, QGridLayout* grid, std::span<const DebugRow> rows);
    QLabel* ValueLabel(StatusLabel which, QWidget* parent);
    QWidget* SignalPictures(QWidget* parent);

    std::array<QLabel*, kStatusLabelCount> labels_{};
    std::array<QLabel*, 6> pictures_{};
};

// Sets a label's text colour exactly.
void SetTextColour(QLabel* label, TextColour colour);

}  // namespace travo
