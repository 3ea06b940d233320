/*
 * Connects the settings tab pages to the serial link and to PageWorkflow, which makes every
 * decision. A button click finds its page by number, snapshots the page into a PageInputs (link
 * state, edit mode, the shown form's values and any characters Latin-1 cannot hold), hands it to
 * the workflow and carries out the returned PageAction. Replies from the link's dispatcher pass
 * through the same workflow, and only their status, timer and frame parts are applied. A record
 * read back is copied into every form that shows it. The single-shot reply timer is stopped
 * whenever the port opens or closes.
 */
#include "ui/config/ConfigPages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include "serial/LinkService.h"
#include "ui/Prompts.h"
#include "ui/config/ConfigPageWidget.h"
#include "ui/config/ConfigRecordForm.h"

namespace travo {
namespace {

constexpr QColor kGreen(0, 128, 0);
constexpr QColor kRed(255, 0, 0);
constexpr QColor kBlue(0, 0, 255);

// The first character of `text` that Latin-1 cannot hold, at its index in the Latin-1 form
// (QString::toLatin1 gives one byte per UTF-16 unit).
std::optional<UnencodableChar> FirstUnencodable(const QString& text) {
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar unit = text.at(k);
        if (unit.unicode() <= 0xFF) {
            continue;
        }
        // A valid surrogate pair is reported as one code point at the index of its high surrogate;
        // a lone surrogate is reported as its own unit value. For example, in "a" followed by an
        // emoji, the result is index 1 with the emoji's full code point.
        char32_t code = unit.unicode();
        if (unit.isHighSurrogate() && k + 1 < text.size() && text.at(k + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(unit, text.at(k + 1));
        }
        return UnencodableChar{static_cast<std::size_t>(k), code};
    }
    return std::nullopt;
}

// What a form holds, read as the pages' rules take it.
void ReadForm(const ConfigRecordForm& form, PageInputs& in) {
    // Text fields come back already converted to Latin-1, with '?' in place of unencodable
    // characters, so the check against the edit's own text below is the only place the original
    // characters are still seen.
    in.values = form.Values();
    const std::size_t fields = form.record().fields.size();
    // Both vectors are sized to the field count, so fields without an edit or a radio pair keep
    // nullopt and false.
    in.unencodable.assign(fields, std::nullopt);
    in.secondSelected.assign(fields, false);
    for (std::size_t field = 0; field < fields; ++field) {
        if (const QLineEdit* edit = form.Edit(field)) {
            in.unencodable[field] = FirstUnencodable(edit->text());
        }
        if (const QRadioButton* other = form.OtherButton(field)) {
            in.secondSelected[field] = other->isChecked();
        }
    }
}

}  // namespace

ConfigPages::ConfigPages(LinkService& link, Prompts& prompts, QWidget* window, QTabWidget* tabs,
                         QLabel* status)
    : QObject(window), link_(link), prompts_(prompts), window_(window), status_(status) {
    setObjectName(QStringLiteral("ConfigPages"));
    // Pages are added in table order. Each connection captures the page number rather than the
    // widget, and the handlers look the page up again through Page().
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
    // From here on, configuration replies arrive through the private ConfigReplyHandler overrides
    // below. The destructor withdraws this registration.
    link_.dispatcher().SetConfigHandler(this);

    replyTimer_ = new QTimer(this);
    replyTimer_->setObjectName(QStringLiteral("TimerResposta"));
    replyTimer_->setSingleShot(true);
    replyTimer_->setInterval(kReplyTimeoutMs);
    connect(replyTimer_, &QTimer::timeout, this, &ConfigPages::TimerRespostaTimer);
    connect(&link_, &LinkService::portOpened, this, &ConfigPages::LinkChanged);
    connect(&link_, &LinkService::portClosed, this, &ConfigPages::LinkChanged);
    // One tab's result is never read as another's.
    connect(tabs, &QTabWidget::currentChanged, status_, &QLabel::clear);
}

void ConfigPages::LinkChanged() {
    // The workflow is told first, then the timer is stopped, so a reply time-out from before the
    // link change never reaches the workflow.
    workflow_.OnLinkChanged();
    replyTimer_->stop();
}

void ConfigPages::TimerRespostaTimer() {
    ApplyReply(workflow_.OnReplyTimeout());
}

ConfigPages::~ConfigPages() {
    link_.dispatcher().SetConfigHandler(nullptr);
}

// A linear search by descriptor number. An unknown number gives nullptr, and each click handler
// then does nothing.
ConfigPageWidget* ConfigPages::Page(int number) const {
    for (ConfigPageWidget* page : pages_) {
        if (page->number() == number) {
            return page;
        }
    }
    return nullptr;
}

PageInputs ConfigPages::Inputs(const ConfigPageWidget& page) const {
    // Only the form of the sub-tab currently shown is read, so a click acts on that record alone.
    const ConfigRecordForm& form = page.CurrentForm();
    PageInputs in;
    in.portOpen = link_.isOpen();
    in.linkReady = link_.linkReady();
    in.deviceConnected = link_.IsDeviceConnected();
    in.editMode = page.InEditMode();
    in.page = &page.page();
    in.record = &form.record();
    ReadForm(form, in);
    return in;
}

// Steps run in a fixed order: focus, message box, edit-mode changes, text command, then
// ApplyReply. If an action both enters and leaves edit mode, leaving comes last and wins. A
// focusField beyond the record's fields makes Control throw std::out_of_range.
void ConfigPages::Apply(ConfigPageWidget& page, const PageAction& action) {
    ConfigRecordForm& form = page.CurrentForm();
    if (action.focusField) {
        form.Control(*action.focusField)->setFocus();
    }
    switch (action.message) {
        case PageAction::Message::None:
            break;
        case PageAction::Message::Error:
            prompts_.ShowError(window_, QString::fromStdString(action.messageText));
            break;
        case PageAction::Message::GeneralError:
            prompts_.ShowGeneralError(window_, QString::fromStdString(action.messageText));
            break;
    }
    if (action.enterEditMode) {
        page.EnterEditMode();
    }
    if (action.leaveEditMode) {
        page.LeaveEditMode();
    }
    // The text command goes out before ApplyReply, so any frame in the same action is sent after
    // it.
    if (action.textCommand) {
        link_.SendText(*action.textCommand);
    }
    ApplyReply(action);
}

void ConfigPages::ShowStatus(const PageStatus& status) {
    switch (status.colour) {
        case PageStatus::Colour::Green:
            SetLabelColour(status_, kGreen);
            break;
        case PageStatus::Colour::Red:
            SetLabelColour(status_, kRed);
            break;
        case PageStatus::Colour::Blue:
            SetLabelColour(status_, kBlue);
            break;
    }
    status_->setText(QString::fromStdString(status.text));
    // Emits the label's own text, the same string just set.
    emit statusShown(status_->text());
}

// What an answer (or its absence) changes: the status line, the time-out, a read back.
void ConfigPages::ApplyReply(const PageAction& action) {
    if (action.status) {
        ShowStatus(*action.status);
    }
    // Start restarts the single-shot timer even when it is already running, giving a full
    // kReplyTimeoutMs from this point.
    switch (action.replyTimer) {
        case PageAction::ReplyTimer::Keep:
            break;
        case PageAction::ReplyTimer::Start:
            replyTimer_->start();
            break;
        case PageAction::ReplyTimer::Stop:
            replyTimer_->stop();
            break;
    }
    if (action.frameCode) {
        link_.SendFrame(*action.frameCode,
                        std::span(action.framePayload.data(), action.framePayload.length));
    }
}

// A record shown on several pages is updated on each of them. Form::Apply leaves edit mode and
// enabled state untouched.
void ConfigPages::ApplyRecord(std::uint8_t identifier, const ConfigValues& values) {
    for (ConfigPageWidget* page : pages_) {
        if (ConfigRecordForm* form = page->FormFor(identifier)) {
            form->Apply(values);
        }
    }
}

// Records are gathered in ConfigRecordTable order. When more than one page has a form for a
// record, the one found first in pages_ wins.
bool ConfigPages::CollectRecords(std::vector<ProfileRecord>& records, QString& error) {
    records.clear();
    for (const ConfigRecordDescriptor& record : ConfigRecordTable()) {
        ConfigRecordForm* form = nullptr;
        for (ConfigPageWidget* page : pages_) {
            form = form != nullptr ? form : page->FormFor(record.identifier);
        }
        if (form == nullptr) {
            continue;
        }
        PageInputs in;
        ReadForm(*form, in);
        // A form holding no value is skipped rather than reported.
        if (!HoldsValue(record, in.values, in.secondSelected)) {
            continue;
        }
        // The first faulty record ends the walk with false. Records already accepted before it
        // stay in `records`.
        if (const auto fault = CheckRecordValues(record, in.values, in.unencodable)) {
            error = QString::fromStdString(*fault);
            return false;
        }
        const ConfigValues& values = in.values;
        const auto bytes = EncodeRecordBytes(record, values);
        records.push_back(
            {record.identifier, values,
             std::vector<std::uint8_t>(bytes->data(), bytes->data() + bytes->length)});
    }
    return true;
}

// Each record is copied into every page form that shows it. The guard stops a page that is already
// in edit mode from being switched into it again.
void ConfigPages::LoadRecords(const std::vector<ProfileRecord>& records) {
    for (const ProfileRecord& record : records) {
        for (ConfigPageWidget* page : pages_) {
            if (ConfigRecordForm* form = page->FormFor(record.identifier)) {
                form->Apply(record.values);
                if (!page->InEditMode()) {
                    page->EnterEditMode();
                }
            }
        }
    }
}

void ConfigPages::ShowProgress(const QString& text) {
    ShowStatus({text.toStdString(), PageStatus::Colour::Blue});
}

void ConfigPages::ShowResult(const QString& text, bool success) {
    // Green for success, red for failure; ShowProgress always uses blue.
    ShowStatus({text.toStdString(), success ? PageStatus::Colour::Green : PageStatus::Colour::Red});
}

void ConfigPages::BtnLerClick(int number) {
    if (ConfigPageWidget* page = Page(number)) {
        Apply(*page, workflow_.Read(Inputs(*page)));
    }
}

void ConfigPages::BtnEditarClick(int number) {
    if (ConfigPageWidget* page = Page(number)) {
        Apply(*page, workflow_.Edit(Inputs(*page)));
    }
}

void ConfigPages::BtnGravarClick(int number) {
    ConfigPageWidget* page = Page(number);
    if (page == nullptr) {
        return;
    }
    PageInputs in = Inputs(*page);
    PageAction action = workflow_.Write(in);
    // If the user answers no, nothing is applied: no message, no edit-mode change and no frame. On
    // yes, the same snapshot is written again with the confirmation flag set, without rereading
    // the form.
    if (action.askApnModeConfirmation) {
        if (!prompts_.AskYesNo(window_, QStringLiteral("Configuração"),
                               QString::fromUtf8(kApnModeQuestionText))) {
            return;
        }
        in.apnModeConfirmed = true;
        action = workflow_.Write(in);
    }
    Apply(*page, action);
}

void ConfigPages::BtnLimparClick(int number) {
    if (ConfigPageWidget* page = Page(number)) {
        // Clearing bypasses the workflow entirely and changes neither edit mode nor the status
        // line.
        page->CurrentForm().Clear();
    }
}

void ConfigPages::OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) {
    const ConfigReplyAction reply = workflow_.OnConfigurationReply(payload, length);
    // When the workflow returns no record, its action is dropped as well, so the status line and
    // timer stay unchanged.
    if (!reply.record) {
        return;
    }
    // Status and timer are updated before the forms are filled.
    ApplyReply(reply.action);
    for (ConfigPageWidget* page : pages_) {
        if (ConfigRecordForm* form = page->FormFor(reply.record->identifier())) {
            form->Apply(reply.record->values);
        }
    }
}

void ConfigPages::OnAcknowledgement() {
    ApplyReply(workflow_.OnAcknowledgement());
}

void ConfigPages::OnRejection() {
    ApplyReply(workflow_.OnRejection());
}

}  // namespace travo
