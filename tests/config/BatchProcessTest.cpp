// The batch's rules without a link: a scripted tracker answers each request the batch asks for
// (or stays silent, refuses, answers for another record), and the outcomes, the requests and the
// progress that come out are checked.
#include "config/BatchProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "config/ApnCommand.h"
#include "link/Protocol.h"

namespace travo {
namespace {

using Outcome = BatchProcess::Outcome;

// Every record as zeros (the constant bytes in place), as a tracker fresh from the factory.
std::vector<ProfileRecord> FactoryRecords() {
    std::vector<ProfileRecord> records;
    for (const ConfigRecordDescriptor& record : ConfigRecordTable()) {
        std::vector<std::uint8_t> bytes(record.length, 0);
        bytes[0] = record.identifier;
        for (const ConstantByte& constant : record.constants) {
            bytes[constant.offset] = constant.value;
        }
        const auto decoded = DecodeConfigRecord(bytes.data(), bytes.size());
        EXPECT_TRUE(decoded.has_value()) << int(record.identifier);
        records.push_back({record.identifier, decoded->values, bytes});
    }
    return records;
}

// The records to write: every record but the APN texts as the factory holds it, the APN set.
std::vector<ProfileRecord> RecordsToWrite() {
    std::vector<ProfileRecord> records = FactoryRecords();
    for (ProfileRecord& record : records) {
        if (record.identifier == kApnRecord) {
            record.values[0].text = "frota.apn";
            const auto encoded = EncodeRecordBytes(*FindConfigRecord(kApnRecord), record.values);
            EXPECT_TRUE(encoded.has_value());
            record.bytes.assign(encoded->data(), encoded->data() + encoded->length);
        }
    }
    return records;
}

enum class Request : std::uint8_t { Read, Write };
enum class Answer : std::uint8_t {
    Proper,       // the record, or the acknowledgement
    Silent,       // nothing: the reply time-out runs out
    Refuse,       // 0x15
    OtherRecord,  // a configuration reply for a record not asked for, then nothing
    Altered,      // the record with its second byte changed
};

// A tracker that holds records, stores what is written and answers as its script says.
struct ScriptedTracker {
    std::map<std::uint8_t, std::vector<std::uint8_t>> held;
    std::vector<std::uint8_t> apnBytes;  // what the APN command stores
    // The answer to a request for a record, by its attempt (from 1).
    std::function<Answer(std::uint8_t id, Request request, int attempt)> script;

    std::vector<BatchStep> requests;
    std::vector<BatchStep::Progress> progress;

    // Runs the batch from its first step to its end.
    void Run(BatchProcess& batch, BatchStep step) {
        std::map<std::pair<std::uint8_t, Request>, int> attempts;
        for (int guard = 0; !step.finished && guard < 1000; ++guard) {
            ASSERT_TRUE(step.progress.has_value());
            EXPECT_EQ(step.replyTimer, BatchStep::ReplyTimer::Start);
            progress.push_back(*step.progress);
            requests.push_back(step);
            const Request request =
                step.frameCode == kCmdReadConfiguration ? Request::Read : Request::Write;
            const std::uint8_t id = step.progress->identifier;
            const int attempt = ++attempts[{id, request}];
            const Answer answer = script ? script(id, request, attempt) : Answer::Proper;
            step = Answered(batch, id, request, answer, step);
        }
        EXPECT_TRUE(step.finished);
        EXPECT_EQ(step.replyTimer, BatchStep::ReplyTimer::Stop);
        EXPECT_FALSE(batch.running());
    }

    BatchStep Answered(BatchProcess& batch, std::uint8_t id, Request request, Answer answer,
                       const BatchStep& step) {
        switch (answer) {
            case Answer::Silent:
                return batch.OnReplyTimeout();
            case Answer::Refuse:
                return batch.OnRejection();
            case Answer::OtherRecord: {
                const std::uint8_t other = id == 2 ? 13 : 2;
                const auto& bytes = held.at(other);
                const BatchStep ignored = batch.OnConfigurationReply(bytes.data(), bytes.size());
                EXPECT_FALSE(ignored.progress || ignored.finished || ignored.frameCode);
                return batch.OnReplyTimeout();
            }
            case Answer::Altered:
            case Answer::Proper:
                break;
        }
        if (request == Request::Write) {
            if (step.textCommand) {
                held[kApnRecord] = apnBytes;
            } else {
                held[id] = step.framePayload;
            }
            return batch.OnAcknowledgement();
        }
        std::vector<std::uint8_t> bytes = held.at(id);
        if (answer == Answer::Altered) {
            bytes[1] ^= 1;
        }
        return batch.OnConfigurationReply(bytes.data(), bytes.size());
    }
};

ScriptedTracker FactoryTracker() {
    ScriptedTracker tracker;
    for (const ProfileRecord& record : FactoryRecords()) {
        tracker.held[record.identifier] = record.bytes;
    }
    for (const ProfileRecord& record : RecordsToWrite()) {
        if (record.identifier == kApnRecord) {
            tracker.apnBytes = record.bytes;
        }
    }
    return tracker;
}

std::vector<Outcome> Outcomes(const BatchProcess& batch) {
    std::vector<Outcome> outcomes;
    for (const auto& result : batch.results()) {
        outcomes.push_back(result.outcome);
    }
    return outcomes;
}

// Nine outcomes: `first` for the records before `at`, `there` at it, `rest` after it.
std::vector<Outcome> Nine(Outcome first, std::size_t at = 9, Outcome there = Outcome::NotDone,
                          Outcome rest = Outcome::NotDone) {
    std::vector<Outcome> outcomes(9, first);
    for (std::size_t k = at; k < 9; ++k) {
        outcomes[k] = k == at ? there : rest;
    }
    return outcomes;
}

// Index 3 of the table is record 6; record 2 comes first.
constexpr std::uint8_t kFourthRecord = 6;

TEST(BatchProcess, OutcomesFollowTheTrackersAnswers) {
    struct Case {
        const char* name;
        bool write;
        bool verify;
        std::function<Answer(std::uint8_t, Request, int)> script;
        std::vector<Outcome> outcomes;
        bool succeeded;
        std::size_t requests;
    };
    const auto on = [](std::uint8_t record, Request request, Answer answer, int fromAttempt = 1) {
        return [=](std::uint8_t id, Request r, int attempt) {
            return id == record && r == request && attempt >= fromAttempt ? answer : Answer::Proper;
        };
    };
    const Case cases[] = {
        {"read, every record answered", false, false, nullptr, Nine(Outcome::Read), true, 9},
        {"read, one record answered at the last try", false, false,
         [](std::uint8_t id, Request, int attempt) {
             return id == kFourthRecord && attempt < 3 ? Answer::Silent : Answer::Proper;
         },
         Nine(Outcome::Read), true, 11},
        // A silent record is one record lost: the read goes on with the next.
        {"read, one record never answered", false, false,
         on(kFourthRecord, Request::Read, Answer::Silent),
         Nine(Outcome::Read, 3, Outcome::NoAnswer, Outcome::Read), false, 11},
        {"read, a reply for another record is not taken", false, false,
         on(kFourthRecord, Request::Read, Answer::OtherRecord),
         Nine(Outcome::Read, 3, Outcome::NoAnswer, Outcome::Read), false, 11},
        {"read, one record refused", false, false, on(kFourthRecord, Request::Read, Answer::Refuse),
         Nine(Outcome::Read, 3, Outcome::Rejected, Outcome::Read), false, 9},
        {"write and verify", true, true, nullptr, Nine(Outcome::Verified), true, 18},
        {"write without verify", true, false, nullptr, Nine(Outcome::Written), true, 9},
        {"write, read back different", true, true, on(2, Request::Read, Answer::Altered),
         Nine(Outcome::ReadBackDifferent, 1, Outcome::Verified, Outcome::Verified), false, 18},
        {"write, one refused", true, true, on(kFourthRecord, Request::Write, Answer::Refuse),
         Nine(Outcome::Verified, 3, Outcome::Rejected, Outcome::Verified), false, 17},
        // The tracker went silent: nothing more is written.
        {"write, a record never acknowledged", true, true,
         on(kFourthRecord, Request::Write, Answer::Silent),
         Nine(Outcome::Verified, 3, Outcome::NoAnswer), false, 9},
        {"write, acknowledged but its read back never answered", true, true,
         on(kFourthRecord, Request::Read, Answer::Silent),
         Nine(Outcome::Verified, 3, Outcome::Written), false, 10},
        {"write, read back refused", true, true, on(kFourthRecord, Request::Read, Answer::Refuse),
         Nine(Outcome::Verified, 3, Outcome::Written, Outcome::Verified), false, 18},
        // A read back of an acknowledged write is not a new write: it has its own tries.
        {"write and read back, each answered at its last try", true, true,
         [](std::uint8_t id, Request, int attempt) {
             return id == kFourthRecord && attempt < 3 ? Answer::Silent : Answer::Proper;
         },
         Nine(Outcome::Verified), true, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTracker tracker = FactoryTracker();
        tracker.script = c.script;
        BatchProcess batch;
        const auto first = c.write ? batch.StartWrite(RecordsToWrite(), c.verify, true)
                                   : batch.StartRead(BatchProcess::AllRecords(), true);
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(batch.running());
        tracker.Run(batch, *first);
        EXPECT_EQ(Outcomes(batch), c.outcomes);
        EXPECT_EQ(batch.succeeded(), c.succeeded);
        EXPECT_EQ(tracker.requests.size(), c.requests);
        if (c.write && c.succeeded) {
            for (const ProfileRecord& record : RecordsToWrite()) {
                EXPECT_EQ(tracker.held.at(record.identifier), record.bytes);
            }
        }
    }
}

// What goes out: a read asks for the record by its identifier, a write sends the record's bytes,
// the APN texts go as their text command; the progress counts the records done.
TEST(BatchProcess, RequestsAndProgress) {
    ScriptedTracker tracker = FactoryTracker();
    BatchProcess batch;
    const std::vector<ProfileRecord> records = RecordsToWrite();
    tracker.Run(batch, *batch.StartWrite(records, true, true));
    ASSERT_EQ(tracker.requests.size(), 18u);
    for (std::size_t k = 0; k < records.size(); ++k) {
        const BatchStep& write = tracker.requests[2 * k];
        const BatchStep& readBack = tracker.requests[2 * k + 1];
        const ProfileRecord& record = records[k];
        SCOPED_TRACE(int(record.identifier));
        EXPECT_EQ(write.progress, (BatchStep::Progress{k, 9, record.identifier}));
        EXPECT_EQ(readBack.progress, write.progress);
        if (record.identifier == kApnRecord) {
            EXPECT_FALSE(write.frameCode.has_value());
            EXPECT_EQ(write.textCommand,
                      BuildApnCommand("frota.apn", record.values[1].text, record.values[2].text));
        } else {
            EXPECT_EQ(write.frameCode, kCmdWriteConfiguration);
            EXPECT_EQ(write.framePayload, record.bytes);
            EXPECT_FALSE(write.textCommand.has_value());
        }
        EXPECT_EQ(readBack.frameCode, kCmdReadConfiguration);
        EXPECT_EQ(readBack.framePayload, std::vector<std::uint8_t>{record.identifier});
    }
}

// Stopped part of the way: a request that went out and was not answered may have done its work;
// one whose progress was still shown never went out.
TEST(BatchProcess, AbandonReportsWhatWentOut) {
    struct Case {
        const char* name;
        bool write;
        int timeouts;          // reply time-outs of the fourth record before the stop
        bool acknowledged;     // the fourth record's write was acknowledged (read back in flight)
        bool lastRequestSent;  // false: stopped while the last request's progress was shown
        Outcome fourth;
    };
    const Case cases[] = {
        {"a write in flight", true, 0, false, true, Outcome::NoAnswer},
        {"a write announced, not sent", true, 0, false, false, Outcome::NotDone},
        {"a write's retry announced, not sent", true, 1, false, false, Outcome::NoAnswer},
        {"a read back in flight", true, 0, true, true, Outcome::Written},
        {"a read back announced, not sent", true, 0, true, false, Outcome::Written},
        {"a read in flight", false, 0, false, true, Outcome::NoAnswer},
        {"a read announced, not sent", false, 0, false, false, Outcome::NotDone},
        {"a read's retry announced", false, 2, false, false, Outcome::NoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchProcess batch;
        auto step = c.write ? batch.StartWrite(RecordsToWrite(), c.acknowledged, true)
                            : batch.StartRead(BatchProcess::AllRecords(), true);
        ScriptedTracker tracker = FactoryTracker();
        while (step->progress->done < 3) {
            const Request request =
                step->frameCode == kCmdReadConfiguration ? Request::Read : Request::Write;
            step =
                tracker.Answered(batch, step->progress->identifier, request, Answer::Proper, *step);
        }
        if (c.acknowledged) {
            step = batch.OnAcknowledgement();
            EXPECT_EQ(step->frameCode, kCmdReadConfiguration);
        }
        for (int k = 0; k < c.timeouts; ++k) {
            step = batch.OnReplyTimeout();
            EXPECT_EQ(step->progress->done, 3u);
        }
        const BatchStep end = batch.Abandon(c.lastRequestSent);
        EXPECT_TRUE(end.finished);
        EXPECT_EQ(end.replyTimer, BatchStep::ReplyTimer::Stop);
        const Outcome done =
            c.write ? (c.acknowledged ? Outcome::Verified : Outcome::Written) : Outcome::Read;
        EXPECT_EQ(Outcomes(batch), Nine(done, 3, c.fourth));
        EXPECT_FALSE(batch.succeeded());
        // Answers after the end change nothing.
        EXPECT_FALSE(batch.OnAcknowledgement().finished);
        EXPECT_FALSE(batch.OnReplyTimeout().progress.has_value());
        EXPECT_FALSE(batch.Abandon().finished);
        EXPECT_EQ(Outcomes(batch), Nine(done, 3, c.fourth));
    }
}

TEST(BatchProcess, RefusesWhileRunningWithoutALinkOrWithNothingToDo) {
    BatchProcess batch;
    EXPECT_FALSE(batch.StartRead(BatchProcess::AllRecords(), false).has_value());
    EXPECT_FALSE(batch.running());
    EXPECT_EQ(batch.results().size(), 9u);  // forgotten and set up again, all not done
    EXPECT_FALSE(batch.StartRead({}, true).has_value());
    EXPECT_FALSE(batch.StartWrite({}, true, true).has_value());
    ASSERT_TRUE(batch.StartRead({2, 13}, true).has_value());
    EXPECT_FALSE(batch.StartRead({2}, true).has_value());
    EXPECT_FALSE(batch.StartWrite(RecordsToWrite(), true, true).has_value());
    EXPECT_EQ(batch.results().size(), 2u);
    // Acknowledgements and rejections answer no read.
    EXPECT_FALSE(batch.OnAcknowledgement().progress.has_value());
    EXPECT_EQ(batch.currentIndex(), 0u);
}

TEST(BatchProcess, OutcomeTexts) {
    EXPECT_STREQ(OutcomeText(Outcome::Verified), "gravado e verificado");
    EXPECT_STREQ(OutcomeText(Outcome::NoAnswer), "sem resposta do equipamento");
    EXPECT_STREQ(OutcomeText(Outcome::NotDone), "não feito");
}

}  // namespace
}  // namespace travo
