#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "config/ConfigRecords.h"

class QPushButton;
class QTabWidget;

namespace travo {

class ConfigRecordForm;

// One tab sheet of the main window's settings: a group box with the record's controls (the SIM
// card page: a notebook of two sub-tabs, one record each) and along the bottom the buttons
// "Ler Config", "Editar Config", "Gravar Config" and "Limpar Campos".
class ConfigPageWidget : public QWidget {
    Q_OBJECT
public:
    ConfigPageWidget(const ConfigPageDescriptor& page, QWidget* parent);

    const ConfigPageDescriptor& page() const { return page_; }
    int number() const { return page_.number; }

    // The sub-tab shown (always 0 on a page without sub-tabs) and its record's controls.
    int CurrentSubPage() const;
    ConfigRecordForm& CurrentForm() const;
    // The controls of a record shown on this page, nullptr when it has none for it.
    ConfigRecordForm* FormFor(std::uint8_t identifier) const;

    // Edit mode: exactly while "Gravar Config" is enabled.
    bool InEditMode() const;
    // "Gravar Config" on, "Editar Config" off, the controls of the sub-tab shown on; and back.
    void EnterEditMode();
    void LeaveEditMode();

    QPushButton* btnLer() const { return btnLer_; }
    QPushButton* btnEditar() const { return btnEditar_; }
    QPushButton* btnGravar() const { return btnGravar_; }
    QPushButton* btnLimpar() const { return btnLimpar_; }

private:
    QPushButton* AddButton(const char* name, const char* caption);

    const ConfigPageDescriptor& page_;
    std::vector<ConfigRecordForm*> forms_;
    QTabWidget* subTabs_ = nullptr;
    QPushButton* btnLer_ = nullptr;
    QPushButton* btnEditar_ = nullptr;
    QPushButton* btnGravar_ = nullptr;
    QPushButton* btnLimpar_ = nullptr;
};

}  // namespace travo
