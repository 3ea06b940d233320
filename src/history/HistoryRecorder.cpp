#include "history/HistoryRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>
#include <algorithm>
#include <chrono>
#include <optional>

#include "history/HistoryPlace.h"

namespace travo::history {

namespace {
Recorder* current = nullptr;
}

Recorder::Recorder(const QString& path, Database::Options options, QObject* parent)
    : QObject(parent), path_(path), options_(options) {
    // Qt's SQLite driver plugin is loaded here, on the program's thread: loaded first on the
    // recorder's, it would belong to a thread gone by the program's end, and on Windows the
    // program then never exits.
    Database::LoadDriver();
    worker_.reset(QThread::create([this] { Work(); }));
    worker_->setObjectName(QStringLiteral("HistoryRecorder"));
    worker_->start();
}

Recorder::~Recorder() {
    Flush(kExitWaitMs);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_->wait();
    // What the last attempt had to say (a file still held by another program).
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Now that the file has everything, the last of it goes to the server.
    sender_.reset();
    if (current == this) {
        current = nullptr;
    }
}

void Recorder::SendTo(const ServerAddress& server) {
    if (sender_ && sender_->server().url() == server.url()) {
        return;
    }
    auto sender = std::make_unique<Sender>(path_, server);
    connect(sender.get(), &Sender::problem, this, &Recorder::problem);
    connect(sender.get(), &Sender::waitingChanged, this, &Recorder::waitingChanged);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sender.swap(sender_);
    }
    // The one it replaces ends here, outside the lock the jobs' entries take.
}

void Recorder::StopSending() {
    std::unique_ptr<Sender> sender;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sender.swap(sender_);
    }
}

bool Recorder::SendToConfiguredServer() {
    const QString url = ConfiguredServerUrl();
    if (url.isEmpty()) {
        StopSending();
        return false;
    }
    QString why;
    const std::optional<ServerAddress> server = ServerAddress::Parse(url, &why);
    if (!server) {
        emit problem(QStringLiteral("O histórico não pode ser enviado ao servidor: %1.").arg(why));
        return false;
    }
    SendTo(*server);
    return true;
}

Recorder* Recorder::Current() {
    return current;
}

void Recorder::SetCurrent(Recorder* recorder) {
    current = recorder;
}

QString Recorder::ComputerName() {
    return QSysInfo::machineHostName();
}

QString Recorder::UserName() {
    for (const char* variable : {"USERNAME", "USER", "LOGNAME"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty()) {
            return name;
        }
    }
    return AccountName();
}

void Recorder::Store(const Entry& entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A newer state of an entry still waiting replaces it where it stands.
        for (Entry& waiting : queue_) {
            if (waiting.uid == entry.uid) {
                waiting = entry;
                return;
            }
        }
        queue_.push_back(entry);
    }
    wake_.notify_one();
}

bool Recorder::Flush(int timeoutMs) {
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Entries that failed are waited for too, until what keeps them has been said.
        done = idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
            return queue_.empty() && !busy_ && (unsent_.empty() || reported_);
        });
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return done;
}

int Recorder::unsentCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(unsent_.size());
}

QString Recorder::firstProblem() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstProblem_;
}

void Recorder::Report(const QString& message, bool isProblem) {
    if (isProblem) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reported_) {
            return;
        }
        reported_ = true;
        firstProblem_ = message;
    }
    QMetaObject::invokeMethod(
        this,
        [this, message, isProblem] {
            if (isProblem) {
                emit problem(message);
            } else {
                emit notice(message);
            }
        },
        Qt::QueuedConnection);
}

void Recorder::Work() {
    using Clock = std::chrono::steady_clock;
    Database database(options_);
    const QString where = QDir::toNativeSeparators(path_);
    // Since when something has waited for a file other programs hold.
    std::optional<Clock::time_point> heldSince;
    // What failed is said at once, but a file other programs hold only once something has waited
    // for it longer than the patience, or at the end.
    const auto failed = [&](const QString& why, bool held, bool last) {
        QString words = why;
        if (held) {
            const Clock::time_point now = Clock::now();
            if (!heldSince) {
                heldSince = now;
            }
            const qint64 waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - *heldSince).count();
            const int patience = patienceMs_;
            if (waited < patience && !last) {
                return;
            }
            words = Database::BusyText(last ? std::max<qint64>(waited, options_.busyTimeoutMs)
                                            : patience);
        }
        Report(QStringLiteral("O histórico não pôde ser gravado (%1): %2.").arg(where, words),
               true);
    };
    const auto failedNow = [&](bool last) { failed(database.error(), database.busy(), last); };
    bool saidReplaced = false;
    // Opening is retried before each attempt while it fails (a lock that has gone, space freed,
    // a permission given).
    const auto open = [&](bool last) {
        if (database.Replaced()) {
            // Written on, the deleted file would take the entries with it.
            database.Close();
            if (!saidReplaced) {
                saidReplaced = true;
                Report(QStringLiteral("O arquivo do histórico (%1) foi apagado enquanto este "
                                      "programa o usava; as entradas seguem num arquivo novo.")
                           .arg(where),
                       false);
            }
        }
        if (database.isOpen()) {
            return true;
        }
        QString notice;
        const bool opened = database.Open(path_, true, &notice);
        if (!notice.isEmpty()) {
            Report(notice, false);
        }
        if (opened) {
            // A history moved to its place by this program or another, said once.
            if (const QString moved = TakeMoveNotice(path_); !moved.isEmpty()) {
                Report(moved, false);
            }
        }
        if (opened && database.readOnly()) {
            // Another account's file: read only, so that nothing of this account's is left
            // beside it; opened again at the next attempt, should the permission come.
            database.Close();
            failed(QStringLiteral("sem permissão para gravar no arquivo"), false, last);
            return false;
        }
        if (!opened) {
            failedNow(last);
        }
        return opened;
    };
    bool marked = false;    // the entries of ended programs marked interrupted
    bool markHeld = false;  // marking waits for a file other programs hold
    bool first = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!first) {
            busy_ = false;
            idle_.notify_all();
            const auto ready = [this] { return stopping_ || !queue_.empty(); };
            if (!unsent_.empty() || markHeld) {
                wake_.wait_for(lock, std::chrono::milliseconds(kRetryMs), ready);
            } else {
                wake_.wait(lock, ready);
            }
        }
        // Stopping: a last attempt for what failed before.
        const bool last = stopping_ && queue_.empty();
        if (last && unsent_.empty()) {
            busy_ = false;
            idle_.notify_all();
            return;
        }
        busy_ = true;
        std::deque<Entry> batch = std::move(unsent_);
        unsent_.clear();
        if (!queue_.empty()) {
            Entry entry = std::move(queue_.front());
            queue_.pop_front();
            // A newer state of an entry that failed before replaces it.
            const auto same = [&entry](const Entry& e) { return e.uid == entry.uid; };
            batch.erase(std::remove_if(batch.begin(), batch.end(), same), batch.end());
            batch.push_back(std::move(entry));
        }
        lock.unlock();
        std::deque<Entry> failures;
        bool reachable = open(last);
        if (reachable && !marked) {
            marked = database.MarkInterrupted(ComputerName(), ProcessAlive) >= 0;
            markHeld = !marked && database.busy();
            if (!marked) {
                failedNow(last);
                // Given up unless the file is only held for now.
                marked = !markHeld;
                reachable = !markHeld;
            }
        }
        for (Entry& next : batch) {
            if (reachable && database.Store(next)) {
                continue;
            }
            if (reachable) {
                failedNow(last);
                reachable = false;  // the rest waits for the next attempt
            }
            failures.push_back(std::move(next));
        }
        while (failures.size() > static_cast<std::size_t>(kUnsentLimit)) {
            failures.pop_front();
        }
        if (failures.empty() && !markHeld) {
            heldSince.reset();
        }
        lock.lock();
        if (sender_ && (first || failures.size() < batch.size())) {
            sender_->Poke();
        }
        first = false;
        unsent_ = std::move(failures);
        if (last) {
            busy_ = false;
            idle_.notify_all();
            return;
        }
    }
}

}  // namespace travo::history
