#include "Platform/Qt/QtMainExecutor.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "Platform/Runtime/Executors.h"

namespace korvel::qt {

static_assert(asio::execution::is_executor<QtMainExecutor>::value);

QtMainContext::QtMainContext() : receiver_(std::make_unique<QObject>()) {}

QtMainContext::~QtMainContext() {
    // Services (timers) stop before the receiver goes, so nothing posts into a dead object.
    shutdown();
    destroy();
}

QtMainExecutor QtMainContext::executor() { return QtMainExecutor(*this); }

void QtMainContext::installAsMainExecutor() { korvel::setMainExecutor(asio::any_io_executor(executor())); }

void QtMainContext::post(std::shared_ptr<void> keep, void (*run)(void*)) {
    // Queued to the receiver's thread; dropped when the receiver is gone.
    QMetaObject::invokeMethod(
        receiver_.get(), [keep = std::move(keep), run] { run(keep.get()); }, Qt::QueuedConnection);
}

}  // namespace korvel::qt
