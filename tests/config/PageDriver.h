#pragma once

// Drives the settings pages of a real main window the way a technician does (by object name)
// and reads what the tool wrote to the tracker.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/FrameCodec.h"
#include "ui/Application.h"
#include "ui/uPrincipal.h"

namespace travo::test {

inline const QColor kGreen(0, 128, 0);
inline const QColor kRed(255, 0, 0);
inline const QColor kBlue(0, 0, 255);

inline std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return bytes;
}

inline std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char piece[4];
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        std::snprintf(piece, sizeof piece, k == 0 ? "%02X" : " %02X", bytes[k]);
        text += piece;
    }
    return text;
}

// A 94-byte APN record: the three 31-byte areas filled from the given Latin-1 bytes.
inline std::vector<std::uint8_t> ApnRecord(const std::string& apn, const std::string& user,
                                           const std::string& password) {
    std::vector<std::uint8_t> record(94, 0);
    record[0] = 4;
    std::copy(apn.begin(), apn.end(), record.begin() + 1);
    std::copy(user.begin(), user.end(), record.begin() + 32);
    std::copy(password.begin(), password.end(), record.begin() + 63);
    return record;
}

// A frame as the tracker sends it: raw bytes.
inline std::string TrackerFrame(std::uint8_t code, const std::vector<std::uint8_t>& payload) {
    OutgoingFrame frame;
    BuildFrame(payload.data(), static_cast<std::uint16_t>(payload.size()), code, frame);
    return std::string(reinterpret_cast<const char*>(frame.bytes.data()), frame.length);
}

struct SentFrame {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> payload;
};

// The frame carried by one "AT+BIN:<hex>:\r" line from the tool, deciphered.
inline std::optional<SentFrame> ParseFrameLine(const std::string& line) {
    const std::string prefix = "AT+BIN:";
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 2 ||
        line.compare(line.size() - 2, 2, ":\r") != 0) {
        return std::nullopt;
    }
    const std::string hex = line.substr(prefix.size(), line.size() - prefix.size() - 2);
    std::vector<std::uint8_t> frame;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        frame.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
    }
    std::array<std::uint8_t, kMaxPayload> payload{};
    const DecodedFrame decoded =
        DecodeFrame(frame.data(), static_cast<std::uint16_t>(frame.size()), payload);
    return SentFrame{decoded.code,
                     std::vector<std::uint8_t>(decoded.payload.begin(), decoded.payload.end())};
}

// What a test sets on a page: a text for an edit field, a click for a check box or radio button.
struct Input {
    const char* name;
    const char* text;  // nullptr: click the control
};
inline constexpr const char* kClick = nullptr;

// What a test expects a control to show: its text, or "[x]" / "[ ]" for a button.
struct Shown {
    const char* name;
    const char* state;
};

class PageDriver {
public:
    // The windows may be created after the driver, and again between cases.
    explicit PageDriver(const AppWindows& windows) : windows_(windows) {}

    template <typename T = QWidget>
    T* Find(const QString& name) const {
        T* widget = windows_.principal->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    template <typename T = QWidget>
    T* Find(const char* name) const {
        return Find<T>(QString::fromUtf8(name));
    }

    QLabel* status() const { return Find<QLabel>("LabelStatusCmd"); }
    // As UTF-8: Qt 6.4 compares a QString with a UTF-8 literal wrongly for some texts.
    std::string StatusText() const { return status()->text().toStdString(); }
    QColor StatusColour() const { return status()->palette().color(QPalette::WindowText); }

    // Brings a tab sheet forward and, on the SIM card page, one of its sub-tabs.
    void Show(const char* tabSheet, int subTab = -1) const {
        auto* tabs = Find<QTabWidget>("PageControlPrincipal");
        tabs->setCurrentWidget(Find(tabSheet));
        if (subTab >= 0) {
            Find<QTabWidget>("TabSimcard")->setCurrentIndex(subTab);
        }
    }

    // Clicks BtnLer<page>, BtnEditar<page> ...
    void Click(const char* button, int page) const {
        Find<QPushButton>(QString::fromLatin1(button) + QString::number(page))->click();
    }

    void Set(const std::vector<Input>& inputs) const {
        for (const Input& input : inputs) {
            if (input.text == kClick) {
                Find<QAbstractButton>(input.name)->click();
            } else {
                Find<QLineEdit>(input.name)->setText(QString::fromUtf8(input.text));
            }
        }
    }

    std::string State(const char* name) const {
        QWidget* widget = Find(name);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            return edit->text().toStdString();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            return button->isChecked() ? "[x]" : "[ ]";
        }
        return "?";
    }

    void ExpectShown(const std::vector<Shown>& expected) const {
        for (const Shown& s : expected) {
            EXPECT_EQ(State(s.name), s.state) << s.name;
        }
    }

    // The page is in edit mode exactly while its "Gravar Config" is enabled.
    bool InEditMode(int page) const {
        return Find<QPushButton>(QStringLiteral("BtnGravar%1").arg(page))->isEnabled();
    }

private:
    const AppWindows& windows_;
};

}  // namespace travo::test
