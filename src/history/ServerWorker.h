#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"

namespace travo::history {

// A thread held by a server that does not answer, left to end on its own: it deletes itself
// then. Until it has, ServerThreadsLeft() says so, and a program ending then skips the library
// teardown that thread could race with (see travo-cli's and the configurator's main).
void LeaveServerThread(QThread* thread);
bool ServerThreadsLeft();
// The end of a program's main, once its history is done: with a thread still held by a server,
// the program ends here (standard streams flushed) with `status`; otherwise `status` is returned.
int EndOfProgram(int status);

// Work on a team's server, done on a thread of its own, so that no caller ever waits on the
// server: a window's thread keeps its clock, its port and its events while a server is slow,
// locked, silent or gone. Each piece of work runs on that thread with the worker's connection
// (made on first use, and again after a failure), in the order given; its result comes back
// through the event loop of the thread that made the worker. Nothing comes back once the worker
// is deleted, and deleting it never waits for a statement under way: the thread is left to end
// it (the server's statement and lock time-outs bound it, and a frozen server is abandoned).
class ServerWorker : public QObject {
    Q_OBJECT
public:
    explicit ServerWorker(const ServerAddress& address, QObject* parent = nullptr);
    ~ServerWorker() override;
    ServerWorker(const ServerWorker&) = delete;
    ServerWorker& operator=(const ServerWorker&) = delete;

    const ServerAddress& address() const { return address_; }

    // Runs `work` on the worker's thread. The database it gets is connected, or not
    // (isOpen() false, error() saying why). `done` then gets the result on this object's thread.
    template <class Result>
    void Run(std::function<Result(Database&)> work, std::function<void(Result)> done) {
        Post([work = std::move(work), done = std::move(done)](
                 Database& database, const std::function<void(std::function<void()>)>& reply) {
            auto result = std::make_shared<Result>(work(database));
            reply([done, result] { done(std::move(*result)); });
        });
    }

    // How long the destructor lets a piece of work under way finish before leaving it.
    static constexpr int kLeaveMs = 200;

private:
    using Reply = std::function<void(std::function<void()>)>;
    using Job = std::function<void(Database&, const Reply&)>;
    struct Shared;

    void Post(Job job);
    static void Work(const std::shared_ptr<Shared>& shared);

    const ServerAddress address_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace travo::history

namespace travo::history {

// Runs `work` on a thread of its own and waits for it at most `timeoutMs`, for a program with no
// event loop to return to (travo-cli). nullopt when it has not ended by then: it is left to end
// on its own and its result is dropped, so a server that does not answer never holds the caller.
template <class Result>
std::optional<Result> RunWithin(int timeoutMs, std::function<Result()> work) {
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<Result> result;
    };
    auto state = std::make_shared<State>();
    QThread* thread = QThread::create([state, work = std::move(work)] {
        Result result = work();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->result = std::move(result);
        state->ended.notify_all();
    });
    thread->setObjectName(QStringLiteral("HistoryServer"));
    thread->start();
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&state] { return state->result.has_value(); })) {
        std::optional<Result> result = std::move(state->result);
        lock.unlock();
        thread->wait();
        delete thread;
        return result;
    }
    lock.unlock();
    LeaveServerThread(thread);
    return std::nullopt;
}

}  // namespace travo::history
