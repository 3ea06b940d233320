#include "history/ServerWorker.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace travo::history {

namespace {
std::atomic<int> threadsLeft{0};
}

void LeaveServerThread(QThread* thread) {
    threadsLeft.fetch_add(1);
    auto counted = std::make_shared<std::atomic<bool>>(true);
    const auto release = [thread, counted] {
        if (counted->exchange(false)) {
            threadsLeft.fetch_sub(1);
            thread->deleteLater();
        }
    };
    QObject::connect(thread, &QThread::finished, thread, release, Qt::DirectConnection);
    // Ended in between: nothing signals it any more.
    if (thread->isFinished()) {
        release();
    }
}

bool ServerThreadsLeft() {
    return threadsLeft.load() > 0;
}

int EndOfProgram(int status) {
#ifdef _WIN32
    // Everything the program keeps is closed by now (the history's file, the port, the
    // settings). Ended here, the process skips the C runtime's and the libraries' own teardown:
    // under Wine it hung now and then after a sending over TLS had ended (the last thread gone,
    // the main one waiting for ever), and with a thread left on a server that does not answer,
    // ExitProcess would end that thread wherever it is and then run every library's detach,
    // which can wait on a lock the thread held.
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
#endif
    // Ended now, without the libraries' teardown that thread could race with.
    if (ServerThreadsLeft()) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

// What the worker's thread and the worker share; it lives as long as either needs it.
struct ServerWorker::Shared {
    ServerAddress address;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    QObject* owner = nullptr;  // the worker, until it is deleted: replies go to its thread
    bool stopping = false;
};

ServerWorker::ServerWorker(const ServerAddress& address, QObject* parent)
    : QObject(parent), address_(address), shared_(std::make_shared<Shared>()) {
    shared_->address = address;
    shared_->owner = this;
    // The driver is loaded on the program's thread (see Recorder).
    Database::LoadDriver();
    Database::LoadServerDriver();
}

ServerWorker::~ServerWorker() {
    QThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->owner = nullptr;
        shared_->stopping = true;
        shared_->jobs.clear();
        thread = findChild<QThread*>(QString(), Qt::FindDirectChildrenOnly);
    }
    shared_->wake.notify_all();
    if (thread == nullptr) {
        return;
    }
    thread->setParent(nullptr);
    if (thread->wait(QDeadlineTimer(kLeaveMs))) {
        delete thread;
        return;
    }
    // A statement still under way on a server that does not answer: the thread ends it on its
    // own, with what it shares, and deletes itself then.
    LeaveServerThread(thread);
}

void ServerWorker::Post(Job job) {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->jobs.push_back(std::move(job));
    }
    shared_->wake.notify_all();
    if (findChild<QThread*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
        QThread* thread = QThread::create([shared = shared_] { Work(shared); });
        thread->setObjectName(QStringLiteral("HistoryServer"));
        thread->setParent(this);
        thread->start();
    }
}

void ServerWorker::Work(const std::shared_ptr<Shared>& shared) {
    Database database;
    bool connect = true;
    const Reply reply = [&shared](std::function<void()> call) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->owner != nullptr) {
            QMetaObject::invokeMethod(shared->owner, std::move(call), Qt::QueuedConnection);
        }
    };
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&shared] { return shared->stopping || !shared->jobs.empty(); });
        if (shared->stopping) {
            return;
        }
        Job job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        lock.unlock();
        if (connect) {
            database.OpenServer(shared->address);
        }
        job(database, reply);
        // A failure may have been the connection's: the next piece of work makes a new one.
        connect = !database.isOpen() || !database.error().isEmpty();
        lock.lock();
    }
}

}  // namespace travo::history
