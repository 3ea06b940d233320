#include "history/HistoryRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>
#include <algorithm>
#include <chrono>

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
        done = idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return queue_.empty() && !busy_; });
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = true;
    }
    Database database(options_);
    const QString where = QDir::toNativeSeparators(path_);
    const auto failed = [&] {
        Report(QStringLiteral("O histórico não pôde ser gravado (%1): %2.")
                   .arg(where, database.error()),
               true);
    };
    // Opening is retried before each entry while it fails (a lock that has gone, space freed).
    const auto open = [&] {
        if (database.isOpen()) {
            return true;
        }
        QString notice;
        const bool opened = database.Open(path_, true, &notice);
        if (!notice.isEmpty()) {
            Report(notice, false);
        }
        if (!opened) {
            failed();
        }
        return opened;
    };
    if (open() && database.MarkInterrupted(ComputerName(), ProcessAlive) < 0) {
        failed();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (sender_) {
        sender_->Poke();
    }
    for (;;) {
        busy_ = false;
        idle_.notify_all();
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        const bool last = queue_.empty();  // stopping: a last attempt for what failed before
        if (last && unsent_.empty()) {
            return;
        }
        busy_ = true;
        std::deque<Entry> batch = std::move(unsent_);
        unsent_.clear();
        if (!last) {
            Entry entry = std::move(queue_.front());
            queue_.pop_front();
            // A newer state of an entry that failed before replaces it.
            const auto same = [&entry](const Entry& e) { return e.uid == entry.uid; };
            batch.erase(std::remove_if(batch.begin(), batch.end(), same), batch.end());
            batch.push_back(std::move(entry));
        }
        lock.unlock();
        std::deque<Entry> failures;
        bool reachable = open();
        for (Entry& next : batch) {
            if (reachable && database.Store(next)) {
                continue;
            }
            if (reachable) {
                failed();
                reachable = false;  // the rest waits for the next attempt
            }
            failures.push_back(std::move(next));
        }
        while (failures.size() > static_cast<std::size_t>(kUnsentLimit)) {
            failures.pop_front();
        }
        lock.lock();
        if (sender_ && failures.size() < batch.size()) {
            sender_->Poke();
        }
        unsent_ = std::move(failures);
        if (last) {
            busy_ = false;
            idle_.notify_all();
            return;
        }
    }
}

}  // namespace travo::history
