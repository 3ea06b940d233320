#pragma once

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "config/BatchProcess.h"
#include "config/ProfileRules.h"
#include "link/ReplyHandlers.h"

class QTimer;

namespace travo {

class LinkService;

// Reads or writes many configuration records one after the other, one request in flight at a
// time, each with the pages' reply time-out and up to two retries. For the "Perfil" menu and
// for travo-cli. While it runs it takes the configuration replies; the pages get them back when
// it ends. The rules are BatchProcess's; this drives it over the link service and a timer.
class ConfigBatch : public QObject, private ConfigReplyHandler {
    Q_OBJECT
public:
    using Outcome = BatchProcess::Outcome;
    using RecordResult = BatchProcess::RecordResult;
    static constexpr int kAttempts = BatchProcess::kAttempts;

    explicit ConfigBatch(LinkService& link, QObject* parent = nullptr);
    ~ConfigBatch() override;

    // The nine records, in table order.
    static std::vector<std::uint8_t> AllRecords() { return BatchProcess::AllRecords(); }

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

    bool running() const { return process_.running(); }
    // Which record is on its way (an index into results()), while running.
    std::size_t currentIndex() const { return process_.currentIndex(); }
    const std::vector<RecordResult>& results() const { return process_.results(); }
    // True when every record came out as asked (Read, Verified, or Written without verify).
    bool succeeded() const { return process_.succeeded(); }

    // The reply time-out's handler; tests call it to step time.
    void TimerRespostaTimer();

signals:
    // Before each request: how many records are done, of how many, and which one is next.
    void progress(int done, int total, int identifier);
    void finished();

private:
    bool Started(const std::optional<BatchStep>& step);
    void Apply(const BatchStep& step);
    void LinkClosed();

    void OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) override;
    void OnAcknowledgement() override;
    void OnRejection() override;

    LinkService& link_;
    QTimer* timer_ = nullptr;
    ConfigReplyHandler* previous_ = nullptr;
    BatchProcess process_;
    // A step's progress is being shown and its request has not gone out yet.
    bool announcing_ = false;
};

}  // namespace travo
