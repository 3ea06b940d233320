#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <vector>

#include "../gui/FakePrompts.h"
#include "../gui/PtyPeer.h"
#include "StatusRecordFixture.h"
#include "diagnostics/DebugStatus.h"
#include "serial/ComPort.h"
#include "serial/LinkService.h"
#include "link/FrameCodec.h"
#include "ui/Application.h"
#include "ui/uDebug.h"
#include "ui/uPrincipal.h"

namespace travo::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::int64_t k7Dec2026At112035 = 1796642435000;  // UTC; tests run with TZ=UTC

// The scripted prompts, also keeping what the window proposed and offered in its dialogs.
class DialogPrompts final : public Prompts {
public:
    explicit DialogPrompts(FakePrompts& fake) : fake_(fake) {}
    void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                     PromptIcon icon) override {
        fake_.ShowMessage(parent, caption, text, icon);
    }
    bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override {
        return fake_.AskYesNo(parent, caption, text);
    }
    QString AskOpenFileName(QWidget* parent, const QString& filter) override {
        filters.push_back(filter);
        return fake_.AskOpenFileName(parent, filter);
    }
    QString AskSaveFileName(QWidget* parent, const QString& proposedName) override {
        proposals.push_back(proposedName);
        return fake_.AskSaveFileName(parent, proposedName);
    }

    std::vector<QString> proposals;
    std::vector<QString> filters;

private:
    FakePrompts& fake_;
};

inline std::string StatusFrame(const Bytes& payload) {
    OutgoingFrame frame;
    EXPECT_TRUE(
        BuildFrame(payload.data(), static_cast<std::uint16_t>(payload.size()), 0x02, frame));
    return std::string(reinterpret_cast<const char*>(frame.bytes.data()), frame.length);
}

inline Bytes RecordBytes(const StatusBytes& record) {
    return Bytes(record.begin(), record.end());
}

inline QColor Colour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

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

// The tool's windows over a real pseudo-terminal, with the scripted prompts. The tests step
// both polling timers themselves and set the diagnostics window's clock.
class DebugWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(temp.isValid());
        ports = {{200, peer.path(), "link:" + peer.path(), "", true}};
        windows = CreateAppWindows(link, prompts, [this] { return ports; });
        pollingRanFromStart = debug().pollingTimer()->isActive();
        main().pollingTimer()->stop();
        debug().pollingTimer()->stop();
        main().SetClock([] { return std::time_t{0x60000000}; });
        debug().SetClock([this] { return nowMs; });
    }
    void TearDown() override {
        QCoreApplication::processEvents();
        fake.CheckNothingLeft();
    }

    TFormPrincipal& main() { return *windows.principal; }
    TFormDebug& debug() { return *windows.debug; }
    template <typename T>
    T* Find(const QString& name) {
        return debug().findChild<T*>(name);
    }
    QLabel* Label(StatusLabel which) {
        const std::string_view name = StatusLabelName(which);
        return Find<QLabel>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    QLabel* Picture(int bars) {
        return Find<QLabel>(bars == 0 ? QStringLiteral("ImageSemSinal")
                                      : QStringLiteral("ImageSinal%1").arg(bars));
    }
    std::string Path(const char* name) {
        return temp.filePath(QString::fromUtf8(name)).toStdString();
    }

    // Opens COM200 and takes the identification request sent at once.
    void OpenPort() {
        main().OpenPort();
        main().pollingTimer()->stop();
        ASSERT_TRUE(link.port().isOpen());
        peer.ReadUntil([](const std::string& s) { return s.find('\r') != std::string::npos; },
                       2000);
        peer.Take();
    }

    // Sends a status reply from the tracker's end and waits until the tool has dispatched it.
    void Deliver(const Bytes& payload) {
        const std::uint64_t before = link.counters().framesDispatched;
        peer.Write(StatusFrame(payload));
        ASSERT_TRUE(WaitFor([&] { return link.counters().framesDispatched > before; }));
    }

    TabsSnapshot Snapshot() {
        TabsSnapshot snapshot;
        for (std::size_t k = 0; k < kStatusLabelCount; ++k) {
            const QLabel* label = Label(StatusLabelAt(k));
            snapshot.texts.push_back(label->text());
            snapshot.colours.push_back(Colour(label));
        }
        for (int bars = 0; bars <= 5; ++bars) {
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

    FakePrompts fake;
    DialogPrompts prompts{fake};
    PtyPeer peer;
    QTemporaryDir temp;
    std::vector<ComPortEntry> ports;
    std::int64_t nowMs = k7Dec2026At112035;
    LinkService link;
    AppWindows windows;
    bool pollingRanFromStart = false;
};

}  // namespace travo::test
