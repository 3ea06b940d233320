#pragma once

#include <QWidget>
#include <cstddef>
#include <vector>

#include "config/ConfigCodec.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace travo {

// The controls of one configuration record, built from its descriptor: for each field a caption
// label, the control (edit field, check box or radio pair) and a blue bold hint, one row each.
// Controls carry the field's object name; all start disabled, empty and cleared.
class ConfigRecordForm : public QWidget {
    Q_OBJECT
public:
    ConfigRecordForm(const ConfigRecordDescriptor& record, QWidget* parent);

    const ConfigRecordDescriptor& record() const { return record_; }

    // What the controls hold, one value per field (text fields as Latin-1: characters beyond it
    // become '?', so callers that send text check it first).
    ConfigValues Values() const;
    // Shows a record read from the tracker; neither the mode nor any enabled state changes.
    void Apply(const ConfigValues& values);
    void SetControlsEnabled(bool enabled);
    // Empties the edit fields, clears the check boxes and both buttons of each radio pair.
    void Clear();

    // The edit field, the check box or the first radio button of a field.
    QWidget* Control(std::size_t field) const;
    // The edit field of a field, nullptr for check boxes and radio pairs.
    QLineEdit* Edit(std::size_t field) const;
    // The second button of a radio pair, nullptr for other fields.
    QRadioButton* OtherButton(std::size_t field) const;

private:
    struct FieldControls {
        QLineEdit* edit = nullptr;
        QCheckBox* check = nullptr;
        QRadioButton* first = nullptr;
        QRadioButton* second = nullptr;
        QButtonGroup* pair = nullptr;
    };

    QWidget* BuildControl(const ConfigField& field, FieldControls& controls);

    const ConfigRecordDescriptor& record_;
    std::vector<FieldControls> controls_;
};

// Limits what the user types into `edit` to `limit` characters while texts put there by the
// program are shown whole: an edit that makes a text longer than the limit is undone.
void LimitTypedLength(QLineEdit* edit, int limit);

// The colours of status and hint labels.
void SetLabelColour(QWidget* label, const QColor& colour);

}  // namespace travo
