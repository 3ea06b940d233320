/*
 * Builds the firmware update window and shows the FirmwareUpdater's steps on it; the updater holds
 * the update's logic. Each step it emits reaches ApplyStep, which first records the job in the
 * history, then changes only the labels, gauge and buttons the step sets, with a message box last.
 * Choosing a file goes through LoadImage and ApplyLoad. Closing is refused while the updater gives
 * a reason; otherwise FormClose ends an open history entry as interrupted and puts every control
 * back as at the first opening. The history entry begins with the first step seen while the
 * process is in progress and ends with the step marked finalized.
 */
#include "ui/uAtualizacao.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "firmware/ImageLoader.h"
#include "history/HistoryEntry.h"
#include "jobs/JobHistory.h"
#include "jobs/UpdateCommand.h"
#include "serial/FirmwareUpdater.h"
#include "serial/LinkService.h"
#include "ui/PlainText.h"
#include "ui/Prompts.h"
#include "ui/ToolWindow.h"
#include "ui/widgets/GaugeProg.h"

namespace travo {
namespace {

// Client size of the window, fixed by setFixedSize in the constructor.
constexpr int kClientWidth = 530;
constexpr int kClientHeight = 371;

const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// The explicit length means the view needs no terminating NUL.
QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString NoInformation() {
    return Text(kNoImageInformation);
}

// Blue is the fallback for Blue and for any value outside the enum.
QColor ColourOf(StatusColour colour) {
    switch (colour) {
        case StatusColour::Green:
            return kGreen;
        case StatusColour::Red:
            return kRed;
        case StatusColour::Blue:
            break;
    }
    return kBlue;
}

// Leaves the palette alone when the colour is already right, so repeated steps do not set it
// again.
void SetColour(QLabel* label, const QColor& colour) {
    if (label->palette().color(QPalette::WindowText) == colour) {
        return;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

template <typename W>
W* Bold(W* widget) {
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
    return widget;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = Bold(new QLabel(text, parent));
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = Bold(new QPushButton(text, parent));
    button->setObjectName(QString::fromLatin1(name));
    // Not auto-default, so a focused button does not become the one Enter presses.
    button->setFixedSize(145, 33);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TFormAtualizacao::TFormAtualizacao(LinkService& link, Prompts& prompts, QWidget* parent)
    : QWidget(parent, kToolWindowFlags), link_(link), prompts_(prompts) {
    setObjectName(QStringLiteral("FormAtualizacao"));
    setWindowTitle(QStringLiteral("Atualização de firmware"));
    setFixedSize(kClientWidth, kClientHeight);

    updater_ = new FirmwareUpdater(link, this);
    connect(updater_, &FirmwareUpdater::stepTaken, this, &TFormAtualizacao::ApplyStep);
    BuildControls();
    ShowTextsAsTyped(this);
}

TFormAtualizacao::~TFormAtualizacao() = default;

void TFormAtualizacao::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 9, 10);
    auto* groupBox1 = new QGroupBox(this);
    groupBox1->setObjectName(QStringLiteral("GroupBox1"));
    outer->addWidget(groupBox1);

    auto* layout = new QVBoxLayout(groupBox1);
    layout->setContentsMargins(21, 12, 21, 14);
    layout->setSpacing(4);

    layout->addWidget(NewLabel(groupBox1, "Label4", QStringLiteral("Arquivo nova versão (.bin):")));
    edit1_ = new QLineEdit(groupBox1);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    // The path is shown, never typed: the file dialog sets it.
    edit1_->setReadOnly(true);
    edit1_->setFixedWidth(465);
    layout->addWidget(edit1_);
    layout->addSpacing(20);

    // The header of the image: a caption and four values under each other.
    auto* data = new QGridLayout;
    data->setHorizontalSpacing(12);
    data->setVerticalSpacing(4);
    data->addWidget(NewLabel(groupBox1, "Label5", QStringLiteral("Dados da versão:")), 0, 0,
                    Qt::AlignTop);
    label6_ = NewLabel(groupBox1, "Label6", NoInformation());
    label7_ = NewLabel(groupBox1, "Label7", NoInformation());
    label10_ = NewLabel(groupBox1, "Label10", NoInformation());
    label11_ = NewLabel(groupBox1, "Label11", NoInformation());
    int row = 0;
    for (QLabel* value : {label6_, label7_, label10_, label11_}) {
        SetColour(value, kBlue);
        data->addWidget(value, row++, 1);
    }
    data->setColumnStretch(1, 1);
    layout->addLayout(data);
    layout->addSpacing(18);

    // Status, its second line and the progress text.
    auto* status = new QGridLayout;
    status->setHorizontalSpacing(8);
    status->setVerticalSpacing(4);
    status->addWidget(NewLabel(groupBox1, "Label2", QStringLiteral("Status:")), 0, 0);
    label3_ = NewLabel(groupBox1, "Label3", QString());
    SetColour(label3_, kBlue);
    status->addWidget(label3_, 0, 1);
    label9_ = NewLabel(groupBox1, "Label9", QString());
    SetColour(label9_, kRed);
    status->addWidget(label9_, 1, 1);
    // Row 1 keeps its height while label9_ is empty, so the layout does not jump when a second
    // status line appears; row 2 is a 20-pixel gap.
    status->setRowMinimumHeight(1, label9_->sizeHint().height());
    status->setRowMinimumHeight(2, 20);
    status->addWidget(NewLabel(groupBox1, "Label1", QStringLiteral("Progresso:")), 3, 0);
    label8_ = NewLabel(groupBox1, "Label8", QString());
    SetColour(label8_, kBlue);
    status->addWidget(label8_, 3, 1);
    labelBaud_ = NewLabel(groupBox1, "LabelBaud", QString());
    SetColour(labelBaud_, kBlue);
    status->addWidget(labelBaud_, 3, 2, Qt::AlignRight);
    status->setColumnStretch(1, 1);
    layout->addLayout(status);

    gaugeProg_ = new GaugeProg(groupBox1);
    gaugeProg_->setFixedSize(465, 25);
    layout->addWidget(gaugeProg_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    button4_ = NewButton(groupBox1, "Button4", QStringLiteral("Abrir Arquivo"));
    button3_ = NewButton(groupBox1, "Button3", Text(kButton3Start));
    // Stays disabled until ApplyLoad enables it for an image the updater accepted.
    button3_->setEnabled(false);
    button1_ = NewButton(groupBox1, "Button1", QStringLiteral("Sair"));
    buttons->addWidget(button4_);
    buttons->addStretch(1);
    buttons->addWidget(button3_);
    buttons->addStretch(1);
    buttons->addWidget(button1_);
    layout->addLayout(buttons);

    connect(button4_, &QPushButton::clicked, this, &TFormAtualizacao::Button4Click);
    connect(button3_, &QPushButton::clicked, this, &TFormAtualizacao::Button3Click);
    connect(button1_, &QPushButton::clicked, this, &TFormAtualizacao::Button1Click);
    setTabOrder(edit1_, button4_);
    setTabOrder(button4_, button3_);
    setTabOrder(button3_, button1_);
}

void TFormAtualizacao::showEvent(QShowEvent* event) {
    // FormShow. Restoring the window from minimised also delivers a show event, a spontaneous
    // one: the update it follows must stay on screen.
    if (!event->spontaneous()) {
        label3_->clear();
        label8_->clear();
        label9_->clear();
        labelBaud_->clear();
    }
    QWidget::showEvent(event);
}

void TFormAtualizacao::closeEvent(QCloseEvent* event) {
    // The updater decides whether closing is allowed now; a refusal keeps the window open and
    // shows its text.
    if (const auto refusal = updater_->CloseRefusal()) {
        event->ignore();
        prompts_.ShowError(this, Text(refusal->text));
        return;
    }
    FormClose();
    event->accept();
}

// Everything back to a first opening, in this order; the gauge keeps its maximum.
void TFormAtualizacao::FormClose() {
    // A job still recorded at closing is ended as interrupted before the updater is reset, so its
    // entry does not stay running.
    if (entry_) {
        entry_->End(QString::fromLatin1(history::kInterrupted),
                    QStringLiteral("A janela foi fechada durante a atualização."));
        entry_.reset();
    }
    // TimerMaquina off, file-valid flag and in progress cleared, the bootloader told to abandon
    updater_->WindowClosed();
    label3_->clear();
    label8_->clear();
    label9_->clear();
    labelBaud_->clear();
    for (QLabel* value : {label6_, label7_, label10_, label11_}) {
        value->setText(NoInformation());
    }
    button3_->setText(Text(kButton3Start));
    edit1_->clear();
    button4_->setEnabled(true);
    button3_->setEnabled(false);
    // Closed while waiting for the verdict, the update never ran FinalizaProcesso: "Sair" is
    // enabled for the next opening as in the first one.
    button1_->setEnabled(true);
    gaugeProg_->SetProgress(0);
}

void TFormAtualizacao::Button4Click() {
    const QString path = prompts_.AskOpenFileName(this, QStringLiteral("Arquivo BIN (*.bin)"));
    if (path.isEmpty()) {
        return;
    }
    edit1_->setText(path);
    // The field's text, just set to path, is what gets loaded.
    ApplyLoad(updater_->LoadImage(edit1_->text()));
}

void TFormAtualizacao::ApplyLoad(const ImageLoadResult& result) {
    // The result chooses when the file's data are cleared: before its messages, or after them.
    // Otherwise the header texts are replaced. Enabling Start comes last, after any clearing.
    if (result.clear == ClearFileInfo::BeforeMessages) {
        LimpaDadosArquivo();
    } else if (result.textsShown) {
        label6_->setText(QString::fromStdString(result.texts.model));
        label7_->setText(QString::fromStdString(result.texts.version));
        // Only the date is trimmed; the other three are shown as given.
        label10_->setText(QString::fromStdString(result.texts.date).trimmed());
        label11_->setText(QString::fromStdString(result.texts.packets));
    }
    if (result.disableButton3) {
        button3_->setEnabled(false);
    }
    // Each message is a separate error box, in the result's order.
    for (std::string_view message : result.messageList()) {
        prompts_.ShowError(this, Text(message));
    }
    if (result.clear == ClearFileInfo::AfterMessages) {
        LimpaDadosArquivo();
    }
    if (result.enableButton3) {
        button3_->setEnabled(true);
    }
}

// Empties the value labels outright, unlike FormClose, which puts back the no-information text.
void TFormAtualizacao::LimpaDadosArquivo() {
    edit1_->clear();
    for (QLabel* value : {label6_, label7_, label10_, label11_}) {
        value->clear();
    }
}

void TFormAtualizacao::Button3Click() {
    updater_->Button3Click();
}

void TFormAtualizacao::Button1Click() {
    close();
}

void TFormAtualizacao::TimerMaquinaTimer() {
    updater_->TimerMaquinaTimer();
}

void TFormAtualizacao::TimerTimeoutTimer() {
    updater_->TimerTimeoutTimer();
}

void TFormAtualizacao::RecordStep(const UpdateStep& step) {
    const UpdateProcess& process = updater_->process();
    // A new entry is begun only when none is open and the process is in progress; entry_ then
    // holds it until the finalized step.
    if (!entry_ && process.inProgress) {
        entry_ =
            jobs::NewJobEntry(jobs::JobKind::Update, jobs::JobPlace::Window, link_.comNumber());
        const ConnectionState& tracker = link_.connection();
        // Identity is added only when the link knows a model or a serial; both zero leaves the
        // entry unidentified.
        if (tracker.deviceModel != 0 || tracker.deviceSerial != 0) {
            entry_->Identified(tracker.deviceModel, tracker.deviceVersion, tracker.deviceSerial);
        }
        entry_->Begin();
        entryClock_.start();
        // Cleared so a status from an earlier update cannot be taken as this one's.
        lastStatus_.clear();
    }
    if (!entry_) {
        return;
    }
    if (step.label3) {
        // Each status text is kept, because the outcome is judged from the last one when the
        // process finalizes.
        lastStatus_ = Text(step.label3->text);
    }
    if (!step.finalized) {
        return;
    }
    const FirmwareImage& image = updater_->image();
    // The update counts as done only when the last status equals the text UpdateStateText(8)
    // gives.
    const bool updated = lastStatus_ == Text(UpdateStateText(8));
    // details() is replaced whole by HistoryUpdate, so the file path has to be inserted after it.
    entry_->details() = jobs::HistoryUpdate(image.model(), image.version(), image.packetCount(),
                                            updater_->highestLineRate(), entryClock_.elapsed());
    entry_->details().insert(QStringLiteral("file"), edit1_->text());
    if (updated) {
        // The bootloader has verified the image: the tracker starts the image's version.
        entry_->NewFirmware(image.version());
    }
    // The final message's text when the step has one, else the last status.
    const QString message = step.message ? Text(step.message->text) : lastStatus_;
    // The outcome comes from three facts: whether the image was taken, whether the link is closed
    // now, and whether the link was lost in the bootloader.
    entry_->End(jobs::HistoryOutcome(jobs::UpdateOutcome(updated, !link_.isOpen(),
                                                         updater_->linkLostInBootloader())),
                message);
    // Reset so the next update begins a new entry.
    entry_.reset();
}

// Applied in UpdateStep's order; the message box comes last.
void TFormAtualizacao::ApplyStep(const UpdateStep& step) {
    // Recording comes first, so the entry is ended before the step's message box, which is shown
    // last.
    RecordStep(step);
    if (step.label3) {
        label3_->setText(Text(step.label3->text));
        SetColour(label3_, ColourOf(step.label3->colour));
    }
    if (step.label8) {
        label8_->setText(QString::fromStdString(*step.label8));
    }
    if (step.label9) {
        label9_->setText(Text(*step.label9));
    }
    if (step.labelBaud) {
        labelBaud_->setText(QString::fromStdString(*step.labelBaud));
    }
    if (step.gaugeProgress) {
        gaugeProg_->SetProgress(*step.gaugeProgress);
    }
    if (step.gaugeMaximum) {
        gaugeProg_->SetMaxValue(*step.gaugeMaximum);
    }
    if (step.button3Caption) {
        button3_->setText(Text(*step.button3Caption));
    }
    if (step.button1Enabled) {
        button1_->setEnabled(*step.button1Enabled);
    }
    if (step.button4Enabled) {
        button4_->setEnabled(*step.button4Enabled);
    }
    if (step.message) {
        // Any kind other than Information shows the error icon.
        prompts_.ShowMessage(this, Text(step.message->caption()), Text(step.message->text),
                             step.message->kind == MessageKind::Information
                                 ? PromptIcon::Information
                                 : PromptIcon::Error);
    }
}

}  // namespace travo
