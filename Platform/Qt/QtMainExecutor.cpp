#include "Platform/Qt/QtMainExecutor.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "Platform/Runtime/Executors.h"

namespace korvel::qt {

static_assert(asio::execution::is_executor<QtMainExecutor>::value);

void QtMainQueue::post(std::shared_ptr<void> keep, void (*run)(void*)) {
    std::unique_lock lock(mutex_);
    if (!receiver_) {
        lock.unlock();
        return;  // `keep` goes outside the lock: destroying the work may post again
    }
    // Queued to the receiver's thread; dropped when the receiver is gone.
    QMetaObject::invokeMethod(
        receiver_, [keep = std::move(keep), run] { run(keep.get()); }, Qt::QueuedConnection);
}

void QtMainQueue::close() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

QtMainContext::QtMainContext()
    : receiver_(std::make_unique<QObject>()), queue_(std::make_shared<QtMainQueue>(receiver_.get())) {}

QtMainContext::~QtMainContext() {
    // Services (timers) stop before the receiver goes, so nothing posts into a dead object.
    shutdown();
    destroy();
    // Other threads may still post (through executors they hold, or the installed main executor):
    // their work must never reach the receiver while or after it is deleted.
    close();
    receiver_.reset();
}

void QtMainContext::close() {
    queue_->close();
    QCoreApplication::removePostedEvents(receiver_.get());
}

QtMainExecutor QtMainContext::executor() { return QtMainExecutor(*this, queue_); }

void QtMainContext::installAsMainExecutor() { korvel::setMainExecutor(asio::any_io_executor(executor())); }

}  // namespace korvel::qt
