#pragma once
// Runs callbacks later on the application's UI thread; an exception of a callback goes to the
// exception handler the dispatcher was made with. ExecuteOnUiThread may be called from any
// thread and only posts.

#include "ShellLibExport.h"

#include <QMetaType>
#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace Qyr::Oskel::Utils {

using VoidCallback = std::function<void()>;
using ExceptionHandler = std::function<void(std::exception_ptr)>;

// Lives on the UI thread and runs the posted jobs there.
class SHELLLIB_EXPORT QUiWorker : public QObject {
    Q_OBJECT

public:
    QUiWorker();
    // Writes an error record when not on the UI thread.
    ~QUiWorker() override;

protected slots:
    void ExecuteOnUiThread(VoidCallback uiThreadJob, ExceptionHandler exceptionHandler);

private:
    friend class UiDispatcher;
    // Set when the dispatcher went on another thread: queued jobs are dropped from then on.
    std::atomic<bool> m_retired{false};
};

class SHELLLIB_EXPORT UiDispatcher {
public:
    explicit UiDispatcher(ExceptionHandler handler);
    virtual ~UiDispatcher();
    UiDispatcher(const UiDispatcher&) = delete;
    UiDispatcher& operator=(const UiDispatcher&) = delete;

    // Queues the job for the UI thread and returns at once; jobs run in posting order.
    void ExecuteOnUiThread(VoidCallback job);

private:
    std::unique_ptr<QUiWorker> m_worker;
    ExceptionHandler m_exceptionHandler;
};

} // namespace Qyr::Oskel::Utils

Q_DECLARE_METATYPE(Qyr::Oskel::Utils::VoidCallback)
Q_DECLARE_METATYPE(Qyr::Oskel::Utils::ExceptionHandler)
