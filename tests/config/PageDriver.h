#pragma once

// Drives the settings pages of a real main window the way a technician does (by object name)
// and reads what it shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/uPrincipal.h"

namespace travo::test {

inline const QColor kGreen(0, 128, 0);
inline const QColor kRed(255, 0, 0);
inline const QColor kBlue(0, 0, 255);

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
