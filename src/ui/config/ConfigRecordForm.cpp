/*
 * Builds one record's controls from its descriptor into a grid of captions on the left and
 * controls plus hints on the right, and moves values between those controls and ConfigValues. Each
 * field owns one FieldControls entry, at the same index as in record.fields, holding either an
 * edit, a check box, or a first/second button pair with its group. Values, Apply, Clear and
 * SetControlsEnabled all walk that vector and choose the action by which pointer is set, so a
 * radio pair is recognised by having neither an edit nor a check box.
 */
#include "ui/config/ConfigRecordForm.h"
#include "serial/Utf8Text.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <memory>

namespace travo {
namespace {

constexpr QColor kHintBlue(0, 0, 255);

// Both buttons of a pair cleared: an exclusive group refuses to uncheck its checked button.
void ClearPair(QButtonGroup* pair) {
    pair->setExclusive(false);
    for (QAbstractButton* button : pair->buttons()) {
        button->setChecked(false);
    }
    // Exclusivity is restored so that later clicks again switch between the two buttons.
    pair->setExclusive(true);
}

}  // namespace

void SetLabelColour(QWidget* label, const QColor& colour) {
    // Only WindowText changes; every other palette role the label had is kept.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

void LimitTypedLength(QLineEdit* edit, int limit) {
    // textEdited comes only from the user, textChanged from every change; the edit is undone
    // from the text before it.
    auto before = std::make_shared<QString>(edit->text());
    QObject::connect(
        edit, &QLineEdit::textEdited, edit, [edit, limit, before](const QString& text) {
            // An edit is undone only when the text is over the limit and has grown, so shortening
            // an over-long text set by the program is still allowed. For example, with limit 5 and
            // "abcde", typing X after "ab" gives "abXcde" with the cursor at 3; the text goes back
            // to "abcde" and the cursor to 3 - (6 - 5) = 2.
            if (text.size() > limit && text.size() > before->size()) {
                const qsizetype cursor = edit->cursorPosition() - (text.size() - before->size());
                edit->setText(*before);
                // A cursor that would fall before the start is clamped to 0.
                edit->setCursorPosition(static_cast<int>(std::max<qsizetype>(cursor, 0)));
            }
        });
    // This also runs for program setText calls and for the undo above, so `before` always matches
    // the shown text.
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit, before](const QString&) { *before = edit->text(); });
}

ConfigRecordForm::ConfigRecordForm(const ConfigRecordDescriptor& record, QWidget* parent)
    : QWidget(parent), record_(record), controls_(record.fields.size()) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 8, 4, 4);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    QFont bold = font();
    bold.setBold(true);

    int row = 0;
    for (std::size_t index = 0; index < record.fields.size(); ++index) {
        const ConfigField& field = record.fields[index];
        const QString name = Utf8(field.objectName);
        FieldControls& controls = controls_[index];
        // The control with its hint right beside it; a stacked radio pair puts its second
        // button on the next row.
        auto* cell = new QHBoxLayout;
        cell->setSpacing(12);
        cell->addWidget(BuildControl(field, controls));
        // A side-by-side pair places its second button in the same cell as the first; otherwise it
        // goes below.
        if (field.kind == ConfigFieldKind::RadioPair && field.sideBySide) {
            cell->addSpacing(12);
            cell->addWidget(controls.second);
        }
        if (*field.hint != '\0') {
            auto* hint = new QLabel(Utf8(field.hint), this);
            hint->setObjectName(QStringLiteral("Hint") + name);
            hint->setFont(bold);
            SetLabelColour(hint, kHintBlue);
            cell->addWidget(hint);
        }
        cell->addStretch(1);
        if (*field.caption != '\0') {
            auto* caption = new QLabel(Utf8(field.caption), this);
            caption->setObjectName(QStringLiteral("Label") + name);
            // The caption's mnemonic moves focus to the field's main control.
            caption->setBuddy(Control(index));
            grid->addWidget(caption, row, 0);
        }
        grid->addLayout(cell, row++, 1);
        // A stacked pair's second button takes an extra grid row with no caption, so `row`
        // advances twice for that field.
        if (field.kind == ConfigFieldKind::RadioPair && !field.sideBySide) {
            grid->addWidget(controls.second, row++, 1);
        }
    }
    // The stretch on column 1 and the empty row after the last field keep the rows packed at the
    // top left.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    // The form starts with every control disabled; the page enables them when it enters edit mode.
    SetControlsEnabled(false);
}

QWidget* ConfigRecordForm::BuildControl(const ConfigField& field, FieldControls& controls) {
    const QString name = Utf8(field.objectName);
    switch (field.kind) {
        case ConfigFieldKind::Number:
        case ConfigFieldKind::Text: {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(name);
            const QFontMetrics metrics(edit->font());
            // Numbers up to ten digits; texts of a whole 31-character area.
            const QString sample = field.kind == ConfigFieldKind::Number
                                       ? QStringLiteral("4294967295")
                                       : QString(field.width, QLatin1Char('x'));
            // The width is fixed from a sample string plus 16 pixels, so it does not change with
            // the content.
            edit->setFixedWidth(metrics.horizontalAdvance(sample) + 16);
            // A typedLimit of 0 leaves typing unlimited.
            if (field.typedLimit != 0) {
                LimitTypedLength(edit, field.typedLimit);
            }
            controls.edit = edit;
            return edit;
        }
        case ConfigFieldKind::CheckBox: {
            auto* check = new QCheckBox(Utf8(field.optionText), this);
            check->setObjectName(name);
            controls.check = check;
            return check;
        }
        case ConfigFieldKind::RadioPair:
            break;
    }
    // The pair is exclusive within itself only.
    controls.first = new QRadioButton(Utf8(field.optionText), this);
    controls.first->setObjectName(name);
    controls.second = new QRadioButton(Utf8(field.otherText), this);
    controls.second->setObjectName(Utf8(field.otherName));
    controls.pair = new QButtonGroup(this);
    controls.pair->addButton(controls.first);
    controls.pair->addButton(controls.second);
    return controls.first;
}

ConfigValues ConfigRecordForm::Values() const {
    ConfigValues values(controls_.size());
    for (std::size_t index = 0; index < controls_.size(); ++index) {
        const FieldControls& c = controls_[index];
        ConfigFieldValue& value = values[index];
        // A radio pair reports only whether its first button is checked. With both buttons cleared
        // it reads false, the same as with the second one checked; ReadForm's secondSelected tells
        // those cases apart.
        if (c.edit != nullptr) {
            // Numbers are converted from their digits; the conversion's message quotes the
            // text as typed, so it stays UTF-8 until it is shown.
            value.text = record_.fields[index].kind == ConfigFieldKind::Text
                             ? c.edit->text().toLatin1().toStdString()
                             : c.edit->text().toStdString();
        } else if (c.check != nullptr) {
            value.on = c.check->isChecked();
        } else {
            value.on = c.first->isChecked();
        }
    }
    return values;
}

void ConfigRecordForm::Apply(const ConfigValues& values) {
    // Stops at the shorter of the two lists, so a short or empty values list leaves the remaining
    // fields untouched.
    for (std::size_t index = 0; index < controls_.size() && index < values.size(); ++index) {
        const FieldControls& c = controls_[index];
        const ConfigFieldValue& value = values[index];
        if (c.edit != nullptr) {
            c.edit->setText(
                QString::fromLatin1(value.text.data(), static_cast<qsizetype>(value.text.size())));
        } else if (c.check != nullptr) {
            c.check->setChecked(value.on);
        } else {
            (value.on ? c.first : c.second)->setChecked(true);
        }
    }
}

void ConfigRecordForm::SetControlsEnabled(bool enabled) {
    for (const FieldControls& c : controls_) {
        for (QWidget* control : {static_cast<QWidget*>(c.edit), static_cast<QWidget*>(c.check),
                                 static_cast<QWidget*>(c.first), static_cast<QWidget*>(c.second)}) {
            // Only non-null controls are changed; the button group is not a widget.
            if (control != nullptr) {
                control->setEnabled(enabled);
            }
        }
    }
}

void ConfigRecordForm::Clear() {
    for (const FieldControls& c : controls_) {
        if (c.edit != nullptr) {
            c.edit->clear();
        } else if (c.check != nullptr) {
            c.check->setChecked(false);
        } else {
            ClearPair(c.pair);
        }
    }
}

QWidget* ConfigRecordForm::Control(std::size_t field) const {
    // at() throws std::out_of_range for a field index past the record's fields, as do Edit and
    // OtherButton.
    const FieldControls& c = controls_.at(field);
    if (c.edit != nullptr) {
        return c.edit;
    }
    return c.check != nullptr ? static_cast<QWidget*>(c.check) : c.first;
}

QLineEdit* ConfigRecordForm::Edit(std::size_t field) const {
    return controls_.at(field).edit;
}

QRadioButton* ConfigRecordForm::OtherButton(std::size_t field) const {
    return controls_.at(field).second;
}

}  // namespace travo
