/*
 * Helpers and a fixture shared by the diagnostics window tests. DebugWindowTest builds on
 * AppFixture, finds the window's widgets by object name under debug(), and owns a temporary
 * directory for log files. Snapshot records the text and colour of every value label in
 * StatusLabelAt order, whether each of the six signal pictures is shown, and the tooltip of
 * Aba3_1, so a test can compare the whole tab state before and after an action with a single ==.
 */
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <string>
#include <vector>

#include "StatusRecordFixture.h"
#include "diagnostics/DebugStatus.h"
#include "support/TempDir.h"
#include "support_qt/AppFixture.h"

namespace travo::test {

inline Bytes RecordBytes(const StatusBytes& record) {
    return Bytes(record.begin(), record.end());
}

// The WindowText role of the label's palette is what every test treats as a label's colour.
inline QColor Colour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// Converts a decoder colour to a QColor through its Rgb parts, so decoded colours compare directly
// with a label's palette.
inline QColor ColourOf(TextColour colour) {
    const Rgb rgb = RgbOf(colour);
    return QColor(rgb.r, rgb.g, rgb.b);
}

// Everything a status record can change on the tabs.
struct TabsSnapshot {
    std::vector<QString> texts;
    std::vector<QColor> colours;
    std::vector<bool> pictures;  // shown (not hidden), ImageSemSinal first
    QString hint;
    bool operator==(const TabsSnapshot&) const = default;
};

// The tool's windows with the diagnostics window's controls at hand, and a directory for the
// log files.
class DebugWindowTest : public AppFixture {
protected:
    void SetUp() override {
        // The temporary directory is checked first, and a failing ASSERT returns from SetUp before
        // AppFixture::SetUp runs.
        ASSERT_TRUE(temp.ok());
        AppFixture::SetUp();
    }

    template <typename T>
    T* Find(const QString& name) {
        return debug().findChild<T*>(name);
    }
    QLabel* Label(StatusLabel which) {
        const std::string_view name = StatusLabelName(which);
        // The QString is built with an explicit length because a string_view need not end in a
        // null.
        return Find<QLabel>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    QLabel* Picture(int bars) {
        // 0 bars maps to "ImageSemSinal" and 1 to 5 map to "ImageSinal1" to "ImageSinal5".
        return Find<QLabel>(bars == 0 ? QStringLiteral("ImageSemSinal")
                                      : QStringLiteral("ImageSinal%1").arg(bars));
    }
    std::string Path(const char* name) { return temp.File(name); }

    TabsSnapshot Snapshot() {
        TabsSnapshot snapshot;
        // Labels are taken in StatusLabelAt order, so texts[k] and colours[k] line up with the
        // index used by the tests' own loops.
        for (std::size_t k = 0; k < kStatusLabelCount; ++k) {
            const QLabel* label = Label(StatusLabelAt(k));
            snapshot.texts.push_back(label->text());
            snapshot.colours.push_back(Colour(label));
        }
        for (int bars = 0; bars <= 5; ++bars) {
            // isHidden is used rather than isVisible because it reflects the widget's own flag
            // even while the window or its tab is not on screen.
            snapshot.pictures.push_back(!Picture(bars)->isHidden());
        }
        snapshot.hint = Label(StatusLabel::Aba3_1)->toolTip();
        return snapshot;
    }

    std::vector<int> ShownPictures() {
        std::vector<int> shown;
        for (int bars = 0; bars <= 5; ++bars) {
            if (!Picture(bars)->isHidden()) {
                shown.push_back(bars);
            }
        }
        return shown;
    }

    TempDir temp;
};

}  // namespace travo::test
