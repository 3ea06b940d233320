#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ProfileRules.h"

// The rules of a batch: many configuration records read or written one after the other, one
// request in flight at a time, each with the pages' reply time-out (kReplyTimeoutMs) and up to
// two retries, a write acknowledged and then, with `verify`, read back and compared byte for
// byte. Each handler takes what happened and returns the step its driver applies: the Qt
// driver (ConfigBatch) for the windows and travo-cli, the page's session in the browser.
namespace travo {

// What the driver does, in this order: show the progress; stop here if the batch was abandoned
// while it was shown; start or stop the reply timer; send the frame or the text command; on
// `finished`, hand the configuration replies back to whoever had them and report the end.
struct BatchStep {
    // Before each request: how many records are done, of how many, and which one is next.
    struct Progress {
        std::size_t done = 0;
        std::size_t total = 0;
        std::uint8_t identifier = 0;
        bool operator==(const Progress&) const = default;
    };
    std::optional<Progress> progress;
    enum class ReplyTimer : std::uint8_t { Keep, Start, Stop };
    ReplyTimer replyTimer = ReplyTimer::Keep;
    // A frame for the tracker: command code and payload.
    std::optional<std::uint8_t> frameCode;
    std::vector<std::uint8_t> framePayload;
    std::optional<std::string> textCommand;  // the APN texts' command, Latin-1, sent as it stands
    bool finished = false;
};

class BatchProcess {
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

    // The nine records, in table order.
    static std::vector<std::uint8_t> AllRecords();

    // Both refuse (nothing) while a batch runs; with the link not ready (the port closed, or its
    // open not yet handled) or nothing to do they refuse too, after forgetting the last results.
    std::optional<BatchStep> StartRead(const std::vector<std::uint8_t>& identifiers,
                                       bool linkReady);
    // Writes each record (the APN texts as their text command), waits for its acknowledgement
    // and, with `verify`, reads it back and compares it byte for byte. The first request without
    // an answer stops the batch: what was written is reported, the rest is not done.
    std::optional<BatchStep> StartWrite(const std::vector<ProfileRecord>& records, bool verify,
                                        bool linkReady);

    // Reply 0x07: a record read, or read back.
    BatchStep OnConfigurationReply(const std::uint8_t* payload, std::size_t length);
    // Replies 0x06/0x86.
    BatchStep OnAcknowledgement();
    // Replies 0x15/0x95.
    BatchStep OnRejection();
    // The reply time-out ran out.
    BatchStep OnReplyTimeout();
    // The port closed or failed: what went out before may have reached the tracker.
    BatchStep OnLinkClosed() { return Abandon(); }

    // Stops the batch now (the program is interrupted, the window closes). A request already
    // sent and not answered is reported as such: a write in flight may have been stored, so it
    // is NoAnswer ("sem resposta do equipamento"), never NotDone; a write acknowledged whose
    // read back is in flight stays Written. The rest is NotDone. `lastRequestSent` false: the
    // batch is stopped while the progress of the last step is shown, before its request went
    // out, so that request counts as never sent.
    BatchStep Abandon(bool lastRequestSent = true);

    bool running() const { return running_; }
    // Which record is on its way (an index into results()), while running.
    std::size_t currentIndex() const { return current_; }
    const std::vector<RecordResult>& results() const { return results_; }
    // True when every record came out as asked (Read, Verified, or Written without verify).
    bool succeeded() const;

private:
    enum class Phase : std::uint8_t { Idle, Reading, Writing, Verifying };

    std::optional<BatchStep> Begin(bool linkReady);
    BatchStep SendCurrent();
    BatchStep Next();
    BatchStep Finish(Outcome restOutcome);

    bool running_ = false;
    bool writing_ = false;
    bool verify_ = false;
    Phase phase_ = Phase::Idle;
    std::size_t current_ = 0;
    std::vector<ProfileRecord> toWrite_;
    std::vector<RecordResult> results_;
};

// "gravado e verificado", "recusado"… for the result table (UTF-8).
const char* OutcomeText(BatchProcess::Outcome outcome);

}  // namespace travo
