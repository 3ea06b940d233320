#include "ui/config/ConfigPages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "config/ConfigCodec.h"
#include "serial/ComPort.h"
#include "link/FrameDispatcher.h"
#include "ui/Prompts.h"
#include "ui/config/ApnPage.h"
#include "ui/config/ConfigPageWidget.h"
#include "ui/config/ConfigRecordForm.h"
#include "ui/uPrincipal.h"

namespace travo {
namespace {

constexpr QColor kGreen(0, 128, 0);
constexpr QColor kRed(255, 0, 0);

const QString kNotConnected = QStringLiteral("Equipamento não conectado.");
const QString kPortNotOpen = QStringLiteral("Porta serial não está aberta.");

}  // namespace

ConfigPages::ConfigPages(TFormPrincipal& window, Prompts& prompts, QTabWidget* tabs, QLabel* status)
    : QObject(&window), window_(window), prompts_(prompts), status_(status) {
    setObjectName(QStringLiteral("ConfigPages"));
    for (const ConfigPageDescriptor& descriptor : ConfigPageTable()) {
        auto* page = new ConfigPageWidget(descriptor, tabs);
        tabs->addTab(page, QString::fromUtf8(descriptor.caption));
        const int number = descriptor.number;
        connect(page->btnLer(), &QPushButton::clicked, this,
                [this, number] { BtnLerClick(number); });
        connect(page->btnEditar(), &QPushButton::clicked, this,
                [this, number] { BtnEditarClick(number); });
        connect(page->btnGravar(), &QPushButton::clicked, this,
                [this, number] { BtnGravarClick(number); });
        connect(page->btnLimpar(), &QPushButton::clicked, this,
                [this, number] { BtnLimparClick(number); });
        pages_.push_back(page);
    }
}

ConfigPageWidget* ConfigPages::Page(int number) const {
    for (ConfigPageWidget* page : pages_) {
        if (page->number() == number) {
            return page;
        }
    }
    return nullptr;
}

bool ConfigPages::PortOpen() const {
    return window_.comPort().isOpen();
}

bool ConfigPages::LinkOpen() const {
    return PortOpen() && window_.linkReady();
}

void ConfigPages::ShowStatus(const QString& text, const QColor& colour) {
    SetLabelColour(status_, colour);
    status_->setText(text);
}

void ConfigPages::BtnLerClick(int number) {
    ConfigPageWidget* page = Page(number);
    if (page == nullptr) {
        return;
    }
    if (page->page().readNeedsDevice && !window_.IsDeviceConnected()) {
        prompts_.ShowError(&window_, kNotConnected);
        return;
    }
    writePending_ = false;
    if (!PortOpen()) {
        prompts_.ShowError(&window_, kPortNotOpen);
        return;
    }
    const std::uint8_t identifier = page->CurrentForm().record().identifier;
    window_.SendFrame(&identifier, 1, kCmdReadConfiguration);
}

void ConfigPages::BtnEditarClick(int number) {
    ConfigPageWidget* page = Page(number);
    if (page == nullptr) {
        return;
    }
    if (!PortOpen()) {
        prompts_.ShowError(&window_, kPortNotOpen);
        return;
    }
    if (!page->InEditMode()) {
        page->EnterEditMode();
    }
}

void ConfigPages::BtnGravarClick(int number) {
    ConfigPageWidget* page = Page(number);
    if (page == nullptr) {
        return;
    }
    if (!window_.IsDeviceConnected()) {
        prompts_.ShowError(&window_, kNotConnected);
        return;
    }
    if (!page->InEditMode()) {
        return;
    }
    // Nothing can reach the tracker: say so and keep the page as it is, instead of leaving edit
    // mode as if the settings had been written.
    if (!LinkOpen()) {
        prompts_.ShowError(&window_, kPortNotOpen);
        return;
    }
    ConfigRecordForm& form = page->CurrentForm();
    if (!form.record().writableByFrame) {
        WriteApnText(*page);
        return;
    }
    const ConfigValues values = form.Values();
    const ConfigValidation check = ValidateConfigPage(form.record(), values);
    if (!check.valid()) {
        form.Control(check.field)->setFocus();
        if (check.outcome == ConfigValidation::Outcome::NotAnInteger) {
            prompts_.ShowGeneralError(&window_, QString::fromStdString(check.message));
        } else {
            prompts_.ShowError(&window_, QStringLiteral("Valor fora da faixa especificada."));
        }
        return;
    }
    if (!ConfirmApnMode(prompts_, &window_, form)) {
        return;
    }
    page->LeaveEditMode();
    if (const auto record = EncodeConfigRecord(form.record(), values)) {
        window_.SendFrame(record->data(), record->length, kCmdWriteConfiguration);
    }
    writePending_ = true;
}

void ConfigPages::WriteApnText(ConfigPageWidget& page) {
    ConfigRecordForm& form = page.CurrentForm();
    if (const auto fault = CheckApnFields(form)) {
        form.Control(fault->field)->setFocus();
        prompts_.ShowError(&window_, fault->message);
        return;
    }
    page.LeaveEditMode();
    const std::string command = ApnCommandFor(form);
    window_.SendText(command.data(), command.size());
    writePending_ = true;
}

void ConfigPages::BtnLimparClick(int number) {
    if (ConfigPageWidget* page = Page(number)) {
        page->CurrentForm().Clear();
    }
}

void ConfigPages::OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) {
    const auto decoded = DecodeConfigRecord(payload, length);
    if (!decoded) {
        return;
    }
    ShowStatus(QString::fromUtf8(decoded->statusTitle()), kGreen);
    for (ConfigPageWidget* page : pages_) {
        if (ConfigRecordForm* form = page->FormFor(decoded->identifier())) {
            form->Apply(decoded->values);
        }
    }
}

void ConfigPages::OnAcknowledgement() {
    if (writePending_) {
        writePending_ = false;
        ShowStatus(QStringLiteral("COMANDO RECEBIDO COM SUCESSO"), kGreen);
    }
}

void ConfigPages::OnRejection() {
    ShowStatus(writePending_ ? QStringLiteral("ERRO AO GRAVAR OS DADOS")
                             : QStringLiteral("ERRO AO LER A CONFIGURAÇÃO"),
               kRed);
    writePending_ = false;
}

}  // namespace travo
