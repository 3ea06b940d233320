#include "history/HistorySender.h"

#include <QCoreApplication>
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

Sender::Sender(const QString& path, const ServerAddress& server, QObject* parent, int retryMs)
    : QObject(parent), path_(path), server_(server), retryMs_(retryMs) {
    // Both drivers are loaded on the program's thread (see Recorder).
    Database::LoadDriver();
    Database::LoadServerDriver();
    worker_.reset(QThread::create([this] { Work(); }));
    worker_->setObjectName(QStringLiteral("HistorySender"));
    worker_->start();
}

Sender::~Sender() {
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // What the program wrote last goes now when the server answered before, or has not
        // answered yet; one found unreachable is not waited for again (the next start of the
        // tool sends what waits).
        last = reachable_ || !attempted_;
        poked_ = poked_ || last;
    }
    wake_.notify_all();
    if (last) {
        WaitTried(kExitWaitMs);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_->wait();
    // What the last sending has to say is said before the program ends.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Sender::Poke() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        poked_ = true;
    }
    wake_.notify_all();
}

bool Sender::WaitTried(int timeoutMs) {
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done = tried_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return !poked_ && !trying_; });
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return done;
}

int Sender::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

void Sender::Work() {
    Database file;
    std::unique_ptr<Database> server;
    const QString where = server_.url();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const bool retry = !reachable_ && waiting_ > 0;
        const auto wanted = [this] { return stopping_ || poked_; };
        if (retry) {
            wake_.wait_for(lock, std::chrono::milliseconds(retryMs_), wanted);
        } else {
            wake_.wait(lock, wanted);
        }
        if (stopping_) {
            return;
        }
        poked_ = false;
        trying_ = true;
        lock.unlock();

        SendResult result;
        if (!file.isOpen() && !file.Open(path_, false)) {
            result.error = file.error();
        } else {
            if (!server) {
                server = std::make_unique<Database>();
                server->OpenServer(server_);
            }
            if (!server->isOpen()) {
                result.error = server->error();
            } else {
                result = SendWaiting(file, *server, kBatch, [this] {
                    std::lock_guard<std::mutex> guard(mutex_);
                    return stopping_;
                });
            }
        }
        const bool failed = !result.ok && !result.stopped;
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
        reachable_ = !failed;
        attempted_ = attempted_ || !result.stopped;
        if (result.waiting >= 0) {
            waiting_ = result.waiting;
        }
        const int count = waiting_;
        // Refused entries leave the list: each is said in the one sending that met it.
        const QString refusedText = result.refused > 0 ? RefusedText(where, result) : QString();
        const bool report = failed && !reported_;
        reported_ = reported_ || report;
        trying_ = false;
        lock.unlock();
        QMetaObject::invokeMethod(
            this,
            [this, count, report, problemText, refusedText] {
                if (report) {
                    emit problem(problemText);
                }
                if (!refusedText.isEmpty()) {
                    emit problem(refusedText);
                }
                emit waitingChanged(count);
            },
            Qt::QueuedConnection);
        lock.lock();
        tried_.notify_all();
    }
}

}  // namespace travo::history
