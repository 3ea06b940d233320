#pragma once

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ProfileRules.h"
#include "link/ReplyHandlers.h"

class QTimer;

namespace travo {

class LinkService;

// Reads or writes many configuration records one after the other, one request in flight at a
// time, each with the pages' reply time-out and up to two retries. For the "Perfil" menu and
// for travo-cli. While it runs it takes the configuration replies; the pages get them back when
// it ends.
class ConfigBatch : public QObject, private ConfigReplyHandler {
    Q_OBJECT
public:
    enum class Outcome : std::uint8_t {
        NotDone,            // not reached: the batch stopped before it
        Read,               // read: values and bytes hold the record
        Written,            // acknowledged (not read back)
        Verified,           // acknowledged and read back byte for byte the same
        Rejected,           // the tracker refused the request
        NoAnswer,           // no answer after the retries
        ReadBackDifferent,  // acknowledged, but the record read back differs
    };
    struct RecordResult {
        std::uint8_t identifier = 0;
        Outcome outcome = Outcome::NotDone;
        ConfigValues values;              // Read, and what was read back after a write
        std::vector<std::uint8_t> bytes;  // likewise
        int attempts = 0;
    };
    static constexpr int kAttempts = 3;

    explicit ConfigBatch(LinkService& link, QObject* parent = nullptr);
    ~ConfigBatch() override;

    // The nine records, in table order.
    static std::vector<std::uint8_t> AllRecords();

    // Both refuse (false) while a batch runs or the port is closed.
    bool ReadAll(const std::vector<std::uint8_t>& identifiers = AllRecords());
    // Writes each record (the APN texts as their text command), waits for its acknowledgement
    // and, with `verify`, reads it back and compares it byte for byte. The first request without
    // an answer stops the batch: what was written is reported, the rest is not done.
    bool WriteAll(const std::vector<ProfileRecord>& records, bool verify);

    // Stops the batch now (the program is interrupted, the window closes). A request already
    // sent and not answered is reported as such: a write in flight may have been stored, so it
    // is NoAnswer ("sem resposta do equipamento"), never NotDone; a write acknowledged whose
    // read back is in flight stays Written. The rest is NotDone. Emits finished().
    void Abandon();

    bool running() const { return running_; }
    // Which record is on its way (an index into results()), while running.
    std::size_t currentIndex() const { return current_; }
    const std::vector<RecordResult>& results() const { return results_; }
    // True when every record came out as asked (Read, Verified, or Written without verify).
    bool succeeded() const;

    // The reply time-out's handler; tests call it to step time.
    void TimerRespostaTimer();

signals:
    // Before each request: how many records are done, of how many, and which one is next.
    void progress(int done, int total, int identifier);
    void finished();

private:
    enum class Step : std::uint8_t { Idle, Reading, Writing, Verifying };

    bool Begin();
    void SendCurrent();
    void Next();
    void Finish(Outcome restOutcome);
    void LinkClosed();

    void OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) override;
    void OnAcknowledgement() override;
    void OnRejection() override;

    LinkService& link_;
    QTimer* timer_ = nullptr;
    ConfigReplyHandler* previous_ = nullptr;
    bool running_ = false;
    bool writing_ = false;
    bool verify_ = false;
    Step step_ = Step::Idle;
    std::size_t current_ = 0;
    std::vector<ProfileRecord> toWrite_;
    std::vector<RecordResult> results_;
};

// "gravado e verificado", "recusado"… for the result table (UTF-8).
const char* OutcomeText(ConfigBatch::Outcome outcome);

}  // namespace travo
