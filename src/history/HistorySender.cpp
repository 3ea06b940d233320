#include "history/HistorySender.h"

#include "history/ServerWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>

namespace travo::history {

SendResult SendWaiting(Database& file, Database& server, int batch,
                       const std::function<bool()>& stop) {
    SendResult result;
    for (;;) {
        if (stop && stop()) {
            result.stopped = true;
            break;
        }
        std::optional<std::vector<Entry>> entries = file.Waiting(batch);
        if (!entries) {
            result.error = file.error();
            result.fileBusy = file.busy();
            return result;
        }
        if (entries->empty()) {
            result.ok = true;
            break;
        }
        std::vector<Database::Refusal> refused;
        if (!server.StoreSent(*entries, &refused)) {
            result.error = server.error();
            break;
        }
        // What the server refused is not sent: it leaves the list for the file's refused ones,
        // and the others go on.
        std::vector<Entry> taken;
        taken.reserve(entries->size());
        for (Entry& entry : *entries) {
            if (std::none_of(refused.begin(), refused.end(),
                             [&](const Database::Refusal& r) { return r.uid == entry.uid; })) {
                taken.push_back(std::move(entry));
            }
        }
        if (!file.ForgetSent(taken, refused)) {
            // On the server already: sent again next time, which changes nothing there.
            result.error = file.error();
            result.fileBusy = file.busy();
            break;
        }
        result.sent += static_cast<int>(taken.size());
        result.refused += static_cast<int>(refused.size());
        if (result.refusal.isEmpty() && !refused.empty()) {
            result.refusal = refused.front().reason;
        }
    }
    const std::optional<int> waiting = file.WaitingCount();
    result.waiting = waiting.value_or(-1);
    return result;
}

QString RefusedText(const QString& where, const SendResult& result) {
    if (result.refused == 1) {
        return QStringLiteral(
                   "O servidor do histórico (%1) recusou uma entrada deste computador: %2. Ela "
                   "fica neste computador, entre as recusadas, para um administrador.")
            .arg(where, result.refusal);
    }
    return QStringLiteral(
               "O servidor do histórico (%1) recusou %2 entradas deste computador (a primeira: "
               "%3). Elas ficam neste computador, entre as recusadas, para um administrador.")
        .arg(where, QString::number(result.refused), result.refusal);
}

struct Sender::Shared {
    QString path;
    ServerAddress server;
    int retryMs = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable tried;
    Sender* owner = nullptr;  // until the sender is deleted: what it says goes to its thread
    bool poked = true;        // the first sending, at the start
    bool stopping = false;
    bool trying = false;
    bool reachable = false;
    bool attempted = false;  // a sending has been tried to its end
    bool reported = false;
    bool fileBusy = false;  // the last sending found the file held: tried again shortly
    int waiting = -1;
};

Sender::Sender(const QString& path, const ServerAddress& server, QObject* parent, int retryMs)
    : QObject(parent), server_(server), shared_(std::make_shared<Shared>()) {
    shared_->path = path;
    shared_->server = server;
    shared_->retryMs = retryMs;
    shared_->owner = this;
    // Both drivers are loaded on the program's thread (see Recorder).
    Database::LoadDriver();
    Database::LoadServerDriver();
    worker_ = QThread::create([shared = shared_] { Work(shared); });
    worker_->setObjectName(QStringLiteral("HistorySender"));
    worker_->start();
}

Sender::~Sender() {
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // What the program wrote last goes now when the server answered before, or has not
        // answered yet; one found unreachable is not waited for again (the next start of the
        // tool sends what waits).
        last = shared_->reachable || !shared_->attempted;
        shared_->poked = shared_->poked || last;
    }
    shared_->wake.notify_all();
    if (last) {
        WaitTried(kExitWaitMs);
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        shared_->owner = nullptr;
    }
    shared_->wake.notify_all();
    if (worker_->wait(QDeadlineTimer(kLeaveMs))) {
        delete worker_;
    } else {
        // Held by a server that does not answer: the program does not wait for it.
        LeaveServerThread(worker_);
    }
    // What the last sending has to say is said before the program ends.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Sender::Poke() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->poked = true;
    }
    shared_->wake.notify_all();
}

bool Sender::WaitTried(int timeoutMs) {
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        done = shared_->tried.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
            return !shared_->poked && !shared_->trying;
        });
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return done;
}

int Sender::waiting() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->waiting;
}

void Sender::Work(const std::shared_ptr<Shared>& shared) {
    Database file;
    std::unique_ptr<Database> server;
    const QString where = shared->server.where();
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        const bool retry = !shared->reachable && shared->waiting > 0;
        const auto wanted = [&shared] { return shared->stopping || shared->poked; };
        if (shared->fileBusy) {
            shared->wake.wait_for(lock, std::chrono::milliseconds(kBusyRetryMs),
                                  [&shared] { return shared->stopping; });
        } else if (retry) {
            shared->wake.wait_for(lock, std::chrono::milliseconds(shared->retryMs), wanted);
        } else {
            shared->wake.wait(lock, wanted);
        }
        if (shared->stopping) {
            return;
        }
        shared->poked = false;
        shared->trying = true;
        lock.unlock();

        SendResult result;
        if (!file.isOpen() && !file.Open(shared->path, false)) {
            result.error = file.error();
            result.fileBusy = file.busy();
        } else {
            if (!server) {
                server = std::make_unique<Database>();
                server->OpenServer(shared->server);
            }
            if (!server->isOpen()) {
                result.error = server->error();
            } else {
                result = SendWaiting(file, *server, kBatch, [&shared] {
                    std::lock_guard<std::mutex> guard(shared->mutex);
                    return shared->stopping;
                });
            }
        }
        // A file held by another program is no failure of the server's: tried again shortly,
        // and said by the recorder if it lasts.
        const bool held = !result.ok && !result.stopped && result.fileBusy;
        const bool failed = !result.ok && !result.stopped && !held;
        if (failed) {
            // A server lost or refused: a new connection next time.
            server.reset();
            if (result.waiting < 0 && file.isOpen()) {
                result.waiting = file.WaitingCount().value_or(-1);
            }
        }
        const QString problemText =
            !failed ? QString()
                    : QStringLiteral(
                          "O histórico não pôde ser enviado ao servidor (%1): %2. As "
                          "entradas ficam neste computador e serão enviadas depois.")
                          .arg(where, result.error);
        lock.lock();
        shared->fileBusy = held;
        // Still to do: whoever waits for a sending waits for the next one.
        shared->poked = shared->poked || held;
        shared->reachable = held ? shared->reachable : !failed;
        shared->attempted = shared->attempted || (!result.stopped && !held);
        if (result.waiting >= 0) {
            shared->waiting = result.waiting;
        }
        const int count = shared->waiting;
        // Refused entries leave the list: each is said in the one sending that met it.
        const QString refusedText = result.refused > 0 ? RefusedText(where, result) : QString();
        const bool report = failed && !shared->reported;
        shared->reported = shared->reported || report;
        shared->trying = false;
        if (Sender* owner = shared->owner) {
            QMetaObject::invokeMethod(
                owner,
                [owner, count, report, problemText, refusedText] {
                    if (report) {
                        emit owner->problem(problemText);
                    }
                    if (!refusedText.isEmpty()) {
                        emit owner->problem(refusedText);
                    }
                    emit owner->waitingChanged(count);
                },
                Qt::QueuedConnection);
        }
        shared->tried.notify_all();
    }
}

}  // namespace travo::history
