// The settings pages' rules without a window: what each button does for a given state of the
// link, the tracker and the page, and how the tracker's answers are shown.
#include "config/PageWorkflow.h"

#include <gtest/gtest.h>

#include "link/Protocol.h"

namespace travo {
namespace {

using Message = PageAction::Message;

// A page in a given state: the link open and ready, the tracker identified, edit mode on.
PageInputs Inputs(int pageNumber, std::size_t subPage = 0) {
    // The page number must name a page known to FindConfigPage, because its sub-page list is
    // indexed below without another check.
    const ConfigPageDescriptor* page = FindConfigPage(pageNumber);
    EXPECT_NE(page, nullptr);
    PageInputs in;
    in.portOpen = true;
    in.linkReady = true;
    in.deviceConnected = true;
    in.editMode = true;
    in.page = page;
    // Page 3 has two sub-pages: index 0 is the three APN texts and index 1 is the APN mode record.
    // Other pages are used with sub-page 0.
    in.record = page->subPages[subPage].record;
    // Values, unencodable marks and the second-choice flags are each sized to the record's field
    // count, so per-field indexes such as values[2] or unencodable[1] line up with the record's
    // fields.
    const std::size_t fields = in.record->fields.size();
    in.values.resize(fields);
    in.unencodable.resize(fields);
    in.secondSelected.resize(fields);
    return in;
}

// The position intervals page (record 2) with five valid numbers.
PageInputs IntervalsPage() {
    PageInputs in = Inputs(2);
    in.values = {{"60"}, {"120"}, {"300"}, {"1000"}, {"600"}};
    return in;
}

PageInputs ApnTexts(const std::string& apn, const std::string& user, const std::string& password) {
    // The texts go to fields 0, 1 and 2, which the refusal messages name as APN, Usuário and
    // Senha.
    PageInputs in = Inputs(3, 0);
    in.values = {{apn}, {user}, {password}};
    return in;
}

TEST(PageWorkflow, ReadChecksTheTrackerThenThePortAndAsksForTheRecord) {
    struct Case {
        const char* name;
        int page;
        bool deviceConnected;
        bool portOpen;
        const char* message;  // nullptr: the request goes out
    };
    // The third case shows that the tracker is checked before the port: with both missing, only
    // the tracker message is given.
    const Case cases[] = {
        {"all well", 2, true, true, nullptr},
        {"no tracker", 2, false, true, "Equipamento não conectado."},
        {"no tracker, port closed: the tracker is named first", 2, false, false,
         "Equipamento não conectado."},
        {"port closed", 2, true, false, "Porta serial não está aberta."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageWorkflow workflow;
        PageInputs in = Inputs(c.page);
        in.deviceConnected = c.deviceConnected;
        in.portOpen = c.portOpen;
        const PageAction action = workflow.Read(in);
        if (c.message == nullptr) {
            EXPECT_EQ(action.message, Message::None);
            ASSERT_TRUE(action.frameCode.has_value());
            EXPECT_EQ(*action.frameCode, kCmdReadConfiguration);
            ASSERT_EQ(action.framePayload.length, 1);
            // A read payload is one byte, the record identifier of the page (2 here).
            EXPECT_EQ(action.framePayload.bytes[0], 2);
        } else {
            EXPECT_EQ(action.message, Message::Error);
            EXPECT_EQ(action.messageText, c.message);
            EXPECT_FALSE(action.frameCode.has_value());
        }
    }
}

// The pending write is dropped after the tracker check but before the port check. A closed port
// still clears it, while a missing tracker returns before reaching that step.
TEST(PageWorkflow, ReadingAPageForgetsAPendingWriteEvenWithThePortClosed) {
    PageWorkflow workflow;
    workflow.Write(IntervalsPage());
    ASSERT_TRUE(workflow.writePending());
    PageInputs in = Inputs(2);
    in.portOpen = false;
    workflow.Read(in);
    EXPECT_FALSE(workflow.writePending());
    // Without a tracker the read stops before that.
    workflow.Write(IntervalsPage());
    in.deviceConnected = false;
    workflow.Read(in);
    EXPECT_TRUE(workflow.writePending());
}

// Edit looks only at the port and the current mode. A missing tracker does not stop it, and a page
// already in edit mode is not asked to enter it again.
TEST(PageWorkflow, EditNeedsAnOpenPortOnly) {
    PageWorkflow workflow;
    PageInputs in = Inputs(2);
    in.editMode = false;
    in.deviceConnected = false;
    EXPECT_TRUE(workflow.Edit(in).enterEditMode);
    in.editMode = true;
    EXPECT_FALSE(workflow.Edit(in).enterEditMode);
    in.editMode = false;
    in.portOpen = false;
    const PageAction closed = workflow.Edit(in);
    EXPECT_FALSE(closed.enterEditMode);
    EXPECT_EQ(closed.messageText, "Porta serial não está aberta.");
}

TEST(PageWorkflow, WriteSendsTheEncodedRecordAndLeavesEditMode) {
    PageWorkflow workflow;
    const PageAction action = workflow.Write(IntervalsPage());
    EXPECT_EQ(action.message, Message::None);
    EXPECT_TRUE(action.leaveEditMode);
    ASSERT_TRUE(action.frameCode.has_value());
    EXPECT_EQ(*action.frameCode, kCmdWriteConfiguration);
    // Record 2: identifier, then five big-endian 4-byte numbers.
    const std::vector<std::uint8_t> expected = {0x02, 0,    0, 0, 60,   0,    0, 0, 120,  0,   0,
                                                0x01, 0x2C, 0, 0, 0x03, 0xE8, 0, 0, 0x02, 0x58};
    // The payload is 21 bytes: the identifier 0x02, then 5 fields of 4 bytes each. For example,
    // 120 becomes 0, 0, 0, 120.
    EXPECT_EQ(std::vector<std::uint8_t>(action.framePayload.data(),
                                        action.framePayload.data() + action.framePayload.length),
              expected);
    EXPECT_TRUE(workflow.writePending());
}

// Every refusal leaves the page in edit mode, sends nothing and records no pending write, so the
// user can correct the field and press again.
TEST(PageWorkflow, WriteRefusals) {
    struct Case {
        const char* name;
        void (*change)(PageInputs&);
        Message message;
        const char* text;
        // A focus of -1 stands for an action with no focusField.
        int focus;  // -1: none
    };
    // A link that is not ready gives the same text as a closed port. A range error is a plain
    // Error, while a text that is not an integer passes the conversion's own message through as a
    // GeneralError.
    const Case cases[] = {
        {"no tracker", [](PageInputs& in) { in.deviceConnected = false; }, Message::Error,
         "Equipamento não conectado.", -1},
        {"port closed", [](PageInputs& in) { in.portOpen = false; }, Message::Error,
         "Porta serial não está aberta.", -1},
        {"link not ready", [](PageInputs& in) { in.linkReady = false; }, Message::Error,
         "Porta serial não está aberta.", -1},
        {"out of range", [](PageInputs& in) { in.values[2].text = "0"; }, Message::Error,
         "Valor fora da faixa especificada.", 2},
        {"not an integer: the conversion's own message",
         [](PageInputs& in) { in.values[1].text = "12a"; }, Message::GeneralError,
         "'12a' is not a valid integer value.", 1},
        {"the first bad field wins",
         [](PageInputs& in) {
             // Field 3 is not a number and field 4 is out of range. Field 3 is reported, so fields
             // are checked in index order rather than by kind of fault.
             in.values[3].text = "x";
             in.values[4].text = "0";
         },
         Message::GeneralError, "'x' is not a valid integer value.", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageWorkflow workflow;
        PageInputs in = IntervalsPage();
        c.change(in);
        const PageAction action = workflow.Write(in);
        EXPECT_EQ(action.message, c.message);
        EXPECT_EQ(action.messageText, c.text);
        // This maps an absent focus to -1 so that one comparison covers both cases.
        EXPECT_EQ(action.focusField.has_value() ? static_cast<int>(*action.focusField) : -1,
                  c.focus);
        EXPECT_FALSE(action.leaveEditMode);
        EXPECT_FALSE(action.frameCode.has_value());
        EXPECT_FALSE(workflow.writePending());
    }
}

// Outside edit mode, Write returns a bare action: no message, no frame, and nothing pending.
TEST(PageWorkflow, WriteOutsideEditModeDoesNothing) {
    PageWorkflow workflow;
    PageInputs in = IntervalsPage();
    in.editMode = false;
    const PageAction action = workflow.Write(in);
    EXPECT_EQ(action.message, Message::None);
    EXPECT_FALSE(action.frameCode.has_value());
    EXPECT_FALSE(workflow.writePending());
}

TEST(PageWorkflow, OnlyTheConfigurableApnIsAskedAboutFirst) {
    PageWorkflow workflow;
    PageInputs in = Inputs(3, 1);  // the APN mode record
    ASSERT_EQ(in.record->identifier, kApnModeRecord);
    // Field 0 off with its second choice selected is the "only the configurable APN" choice. Only
    // this combination triggers the confirmation question.
    in.values[0].on = false;
    in.secondSelected[0] = true;  // "only the configurable APN"
    // The first press only asks. Nothing is sent and edit mode stays on until the same inputs come
    // back with apnModeConfirmed set.
    const PageAction ask = workflow.Write(in);
    EXPECT_TRUE(ask.askApnModeConfirmation);
    EXPECT_FALSE(ask.leaveEditMode);
    EXPECT_FALSE(ask.frameCode.has_value());
    EXPECT_FALSE(workflow.writePending());

    in.apnModeConfirmed = true;
    const PageAction write = workflow.Write(in);
    EXPECT_FALSE(write.askApnModeConfirmation);
    EXPECT_TRUE(write.leaveEditMode);
    ASSERT_TRUE(write.frameCode.has_value());
    EXPECT_TRUE(workflow.writePending());

    // The other choice goes out without a question.
    PageWorkflow other;
    in = Inputs(3, 1);
    // With field 0 on, the record is written on the first press, without asking.
    in.values[0].on = true;
    EXPECT_FALSE(other.Write(in).askApnModeConfirmation);
    EXPECT_TRUE(other.writePending());
}

TEST(PageWorkflow, ApnTextsGoOutAsOneTextCommand) {
    PageWorkflow workflow;
    // The APN sub-page writes no binary record. Its three texts are joined into one AT text
    // command, and the byte 0xE9 in the password is passed through as it is.
    const PageAction action = workflow.Write(ApnTexts("zap.vivo.com.br", "vivo", "s\xe9nha"));
    EXPECT_EQ(action.message, Message::None);
    EXPECT_TRUE(action.leaveEditMode);
    EXPECT_FALSE(action.frameCode.has_value());
    ASSERT_TRUE(action.textCommand.has_value());
    EXPECT_EQ(*action.textCommand, "AT+CFG#apn,zap.vivo.com.br,vivo,s\xe9nha#\r");
    EXPECT_TRUE(workflow.writePending());
}

TEST(PageWorkflow, ApnTextsTheCommandCannotCarryAreRefusedAtTheirField) {
    // Every refusal except the empty APN ends with this explanation of the characters the command
    // cannot carry.
    const std::string rule =
        ".\n\nOs campos APN, Usuário e Senha não aceitam vírgula (,), cerquilha (#), caracteres "
        "de controle nem caracteres fora do conjunto Latin-1.";
    struct Case {
        const char* name;
        PageInputs in;
        std::size_t field;
        std::string text;
    };
    // A character that could not be encoded appears as '?' in the text. Its mark gives the
    // position of that '?' and the character to show in the message.
    PageInputs beyond = ApnTexts("apn", "us?r", "x");
    beyond.unencodable[1] = UnencodableChar{2, U'€'};
    PageInputs beyondAfterComma = ApnTexts("apn", "u,?", "x");
    beyondAfterComma.unencodable[1] = UnencodableChar{2, U'€'};
    // The emoji takes two '?' units at positions 1 and 2, so the comma sits at 3. The mark points
    // at the first unit.
    PageInputs commaAfterBeyond = ApnTexts("apn", "u??,", "x");  // a surrogate pair: two units
    commaAfterBeyond.unencodable[1] = UnencodableChar{1, U'😀'};
    // The empty APN is caught before the comma in the user field, so the check for emptiness comes
    // first. Within a field, whichever bad character sits earliest is reported, whether it is a
    // comma or an unencodable mark. A control character is shown by its U+ code instead of in
    // quotes.
    const Case cases[] = {
        {"empty APN", ApnTexts("", "a,b", "c"), 0, "Campo APN vazio, inválido."},
        {"comma in the APN", ApnTexts("a,b", "", ""), 0,
         "Campo APN com caractere não aceito: \",\"" + rule},
        {"hash in the password", ApnTexts("apn", "user", "pa#ss"), 2,
         "Campo Senha com caractere não aceito: \"#\"" + rule},
        {"carriage return shown by its code", ApnTexts("apn", "us\rer", ""), 1,
         "Campo Usuário com caractere não aceito: U+000D" + rule},
        {"beyond Latin-1", beyond, 1, "Campo Usuário com caractere não aceito: \"€\"" + rule},
        {"the comma comes first", beyondAfterComma, 1,
         "Campo Usuário com caractere não aceito: \",\"" + rule},
        {"the emoji comes first", commaAfterBeyond, 1,
         "Campo Usuário com caractere não aceito: \"😀\"" + rule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageWorkflow workflow;
        const PageAction action = workflow.Write(c.in);
        EXPECT_EQ(action.message, Message::Error);
        EXPECT_EQ(action.messageText, c.text);
        ASSERT_TRUE(action.focusField.has_value());
        EXPECT_EQ(*action.focusField, c.field);
        EXPECT_FALSE(action.textCommand.has_value());
        EXPECT_FALSE(action.leaveEditMode);
        EXPECT_FALSE(workflow.writePending());
    }
}

// These are shorthands for the status line the workflow reports in green or red. The waiting text
// is blue.
PageStatus Green(const char* text) {
    return {text, PageStatus::Colour::Green};
}
PageStatus Red(const char* text) {
    return {text, PageStatus::Colour::Red};
}
const PageStatus kWaiting{"AGUARDANDO RESPOSTA DO EQUIPAMENTO...", PageStatus::Colour::Blue};

// This copies the frame payload's used bytes so they can be compared as a vector.
std::vector<std::uint8_t> Payload(const PageAction& action) {
    return {action.framePayload.data(), action.framePayload.data() + action.framePayload.length};
}

// Record 2 as the tracker sends it: five big-endian numbers.
const std::vector<std::uint8_t> kIntervalsRecord = {2, 0,  0, 0, 60, 0,   0, 0, 120, 0, 0,
                                                    1, 44, 0, 0, 3,  232, 0, 0, 2,   88};

TEST(PageWorkflow, EveryRequestShowsAWaitingTextAndStartsTheReplyTimer) {
    PageWorkflow workflow;
    // One workflow makes all three requests in turn. A pending write does not block the next
    // request, and each request starts the reply timer again.
    for (const PageAction& action : {workflow.Read(Inputs(2)), workflow.Write(IntervalsPage()),
                                     workflow.Write(ApnTexts("apn", "", ""))}) {
        EXPECT_EQ(action.status, kWaiting);
        EXPECT_EQ(action.replyTimer, PageAction::ReplyTimer::Start);
    }
    // Refused requests leave the line and the timer alone.
    PageInputs closed = Inputs(2);
    closed.portOpen = false;
    // A refused request carries no status and keeps the timer as it was, so a request already
    // running stays timed.
    const PageAction refused = workflow.Read(closed);
    EXPECT_FALSE(refused.status.has_value());
    EXPECT_EQ(refused.replyTimer, PageAction::ReplyTimer::Keep);
}

TEST(PageWorkflow, AnswersAreShownAsTheAnswerToAWriteOrARead) {
    PageWorkflow workflow;
    // Nothing asked since the port opened: answers are counted, not shown.
    EXPECT_FALSE(workflow.OnAcknowledgement().status.has_value());
    EXPECT_FALSE(workflow.OnRejection().status.has_value());
    EXPECT_EQ(workflow.unsolicitedAnswers(), 2u);

    workflow.Read(Inputs(2));
    // A read waits for a record. A rejection therefore shows a read error, while an
    // acknowledgement is ignored.
    EXPECT_EQ(workflow.OnRejection().status, Red("ERRO AO LER A CONFIGURAÇÃO"));
    // An acknowledgement nobody waits for is not shown.
    EXPECT_FALSE(workflow.OnAcknowledgement().status.has_value());

    workflow.Write(IntervalsPage());
    const PageAction ack = workflow.OnAcknowledgement();
    EXPECT_EQ(ack.status, Green("COMANDO RECEBIDO COM SUCESSO"));
    EXPECT_EQ(ack.replyTimer, PageAction::ReplyTimer::Stop);
    EXPECT_FALSE(ack.frameCode.has_value());
    // The acknowledgement ends the pending write, so a second one shows nothing.
    EXPECT_FALSE(workflow.OnAcknowledgement().status.has_value());

    const ConfigReplyAction reply =
        workflow.OnConfigurationReply(kIntervalsRecord.data(), kIntervalsRecord.size());
    ASSERT_TRUE(reply.record.has_value());
    // A configuration reply sets the status to the page's title in green, whatever was shown
    // before.
    EXPECT_EQ(reply.action.status, Green("CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO"));
}

TEST(PageWorkflow, ARejectedWriteReadsItsRecordBackOnce) {
    PageWorkflow workflow;
    workflow.Write(IntervalsPage());
    // A rejected write ends the pending write and immediately reads the record back, starting the
    // timer for that read.
    const PageAction rejected = workflow.OnRejection();
    EXPECT_EQ(rejected.status, Red("ERRO AO GRAVAR OS DADOS"));
    ASSERT_TRUE(rejected.frameCode.has_value());
    EXPECT_EQ(*rejected.frameCode, kCmdReadConfiguration);
    EXPECT_EQ(Payload(rejected), std::vector<std::uint8_t>{2});
    EXPECT_EQ(rejected.replyTimer, PageAction::ReplyTimer::Start);
    EXPECT_FALSE(workflow.writePending());

    // The record read back replaces the red text with the usual title.
    const ConfigReplyAction reply =
        workflow.OnConfigurationReply(kIntervalsRecord.data(), kIntervalsRecord.size());
    EXPECT_EQ(reply.action.status, Green("CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO"));
    EXPECT_EQ(reply.action.replyTimer, PageAction::ReplyTimer::Stop);
    // The read-back's record stops the timer and ends the waiting.
    EXPECT_FALSE(workflow.awaitingReply());
}

TEST(PageWorkflow, UnansweredRequests) {
    struct Case {
        const char* name;
        bool write;
        // This is the status the first timeout should show. It is the same red text for reads and
        // writes.
        std::optional<PageStatus> shown;
        bool readsBack;
    };
    const Case cases[] = {
        {"read", false, Red("O EQUIPAMENTO NÃO RESPONDEU AO COMANDO"), false},
        {"write", true, Red("O EQUIPAMENTO NÃO RESPONDEU AO COMANDO"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageWorkflow workflow;
        if (c.write) {
            workflow.Write(IntervalsPage());
        } else {
            workflow.Read(Inputs(2));
        }
        // A write that times out also sends a read-back of its record, and counts one unanswered
        // request. A read that times out sends nothing more.
        const PageAction timeout = workflow.OnReplyTimeout();
        EXPECT_EQ(timeout.status, c.shown);
        EXPECT_EQ(timeout.frameCode.has_value(), c.readsBack);
        EXPECT_FALSE(workflow.writePending());
        EXPECT_EQ(workflow.unansweredRequests(), 1u);
        // A late acknowledgement is not taken for the write's success.
        EXPECT_FALSE(workflow.OnAcknowledgement().status.has_value());
        if (c.readsBack) {
            // The read back unanswered too: the red text stays, nothing more is sent.
            const PageAction second = workflow.OnReplyTimeout();
            EXPECT_FALSE(second.status.has_value());
            EXPECT_FALSE(second.frameCode.has_value());
            EXPECT_FALSE(workflow.awaitingReply());
        }
        // Once nothing is awaited, a further timeout has no effect.
        EXPECT_FALSE(workflow.OnReplyTimeout().status.has_value());
    }
}

TEST(PageWorkflow, ALateRecordIsStillShown) {
    PageWorkflow workflow;
    workflow.Read(Inputs(2));
    workflow.OnReplyTimeout();
    const ConfigReplyAction late =
        workflow.OnConfigurationReply(kIntervalsRecord.data(), kIntervalsRecord.size());
    ASSERT_TRUE(late.record.has_value());
    EXPECT_EQ(late.action.status, Green("CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO"));
    // After a timeout no timer is running, so a late record is shown but the timer is left alone.
    EXPECT_EQ(late.action.replyTimer, PageAction::ReplyTimer::Keep);
}

TEST(PageWorkflow, ClosingThePortForgetsTheRequest) {
    PageWorkflow workflow;
    workflow.Write(IntervalsPage());
    // A change of link drops both the pending write and the wait for a reply. Any answer that
    // arrives afterwards counts as unsolicited, and a timeout shows nothing.
    workflow.OnLinkChanged();
    EXPECT_FALSE(workflow.writePending());
    EXPECT_FALSE(workflow.awaitingReply());
    // A stray acknowledgement on the next port is counted, not shown as this write's success.
    EXPECT_FALSE(workflow.OnAcknowledgement().status.has_value());
    EXPECT_FALSE(workflow.OnRejection().status.has_value());
    EXPECT_EQ(workflow.unsolicitedAnswers(), 2u);
    EXPECT_FALSE(workflow.OnReplyTimeout().status.has_value());
}

}  // namespace
}  // namespace travo
