/*
 * Builds one configuration page: a group box holding one ConfigRecordForm per sub-page, and below
 * it the Ler, Editar, Gravar and Limpar buttons. A single sub-page sits directly in the box;
 * several are placed in a tab widget. Edit mode has no flag of its own: it is read from whether
 * Gravar is enabled. EnterEditMode and LeaveEditMode switch Gravar, Editar and the current form's
 * controls together. forms_ keeps the forms in sub-page order, and CurrentForm indexes it.
 */
#include "ui/config/ConfigPageWidget.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/config/ConfigRecordForm.h"

namespace travo {

ConfigPageWidget::ConfigPageWidget(const ConfigPageDescriptor& page, QWidget* parent)
    : QWidget(parent), page_(page) {
    setObjectName(QString::fromUtf8(page.objectName));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("GroupBox%1").arg(page.number));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(8, 8, 8, 8);
    // With one sub-page no tabs are made, so subTabs_ stays null and CurrentSubPage gives 0.
    if (page.subPages.size() == 1) {
        forms_.push_back(new ConfigRecordForm(*page.subPages[0].record, group));
        groupLayout->addWidget(forms_.back());
    } else {
        subTabs_ = new QTabWidget(group);
        subTabs_->setObjectName(QString::fromUtf8(page.subTabsName));
        for (const ConfigSubPage& sub : page.subPages) {
            auto* form = new ConfigRecordForm(*sub.record, subTabs_);
            form->setObjectName(QString::fromUtf8(sub.objectName));
            subTabs_->addTab(form, QString::fromUtf8(sub.caption));
            forms_.push_back(form);
        }
        subTabs_->setCurrentIndex(0);
        groupLayout->addWidget(subTabs_);
    }
    layout->addWidget(group, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    btnLer_ = AddButton("BtnLer", "Ler Config");
    btnEditar_ = AddButton("BtnEditar", "Editar Config");
    btnGravar_ = AddButton("BtnGravar", "Gravar Config");
    btnLimpar_ = AddButton("BtnLimpar", "Limpar Campos");
    for (QPushButton* button : {btnLer_, btnEditar_, btnGravar_, btnLimpar_}) {
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The page starts outside edit mode, with Gravar disabled and Editar enabled.
    btnGravar_->setEnabled(false);
}

QPushButton* ConfigPageWidget::AddButton(const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), this);
    // Object names carry the page number, so "BtnLer" on page 3 becomes "BtnLer3".
    button->setObjectName(QString::fromLatin1(name) + QString::number(page_.number));
    button->setAutoDefault(false);
    button->setMinimumWidth(button->sizeHint().width() + 16);
    return button;
}

int ConfigPageWidget::CurrentSubPage() const {
    // Any tab past the first gives 1; without tabs the result is 0.
    return subTabs_ != nullptr && subTabs_->currentIndex() > 0 ? 1 : 0;
}

ConfigRecordForm& ConfigPageWidget::CurrentForm() const {
    return *forms_[static_cast<std::size_t>(CurrentSubPage())];
}

ConfigRecordForm* ConfigPageWidget::FormFor(std::uint8_t identifier) const {
    for (ConfigRecordForm* form : forms_) {
        // The first form whose record has the identifier is returned; null when none does.
        if (form->record().identifier == identifier) {
            return form;
        }
    }
    return nullptr;
}

bool ConfigPageWidget::InEditMode() const {
    return btnGravar_->isEnabled();
}

void ConfigPageWidget::EnterEditMode() {
    btnGravar_->setEnabled(true);
    btnEditar_->setEnabled(false);
    // Only the current form's controls change; the other sub-tabs keep their state.
    CurrentForm().SetControlsEnabled(true);
}

void ConfigPageWidget::LeaveEditMode() {
    btnGravar_->setEnabled(false);
    btnEditar_->setEnabled(true);
    CurrentForm().SetControlsEnabled(false);
}

}  // namespace travo
