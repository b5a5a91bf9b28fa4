#pragma once
// Work for the Qt main thread: ToMainThreadInitialization creates the process-wide dispatcher, a
// QObject on the main thread; a job reaches it as a queued invocation of its slot
// ExecuteOnMainThread and runs in the main thread's event loop, only while its context object
// still exists. PostToMainThread packs such an invocation.

#include "CommonExport.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace Qyr::Oskel::Threading {

using VoidJob = std::function<void()>;

namespace Private {

class COMMON_EXPORT MainThreadDispatcher : public QObject {
    Q_OBJECT
public:
    MainThreadDispatcher();
    ~MainThreadDispatcher() override;

public slots:
    void ExecuteOnMainThread(QPointer<QObject>, VoidJob);
};

} // namespace Private

class COMMON_EXPORT ToMainThreadInitialization {
public:
    // Must run on the Qt main thread after the application object exists.
    ToMainThreadInitialization();
    ~ToMainThreadInitialization();
    ToMainThreadInitialization(const ToMainThreadInitialization&) = delete;
    ToMainThreadInitialization& operator=(const ToMainThreadInitialization&) = delete;

    // Throws std::runtime_error when no dispatcher exists.
    static Private::MainThreadDispatcher* GetDispatcher();
    static Private::MainThreadDispatcher* GetDispatcherOrNull();

private:
    static std::unique_ptr<Private::MainThreadDispatcher> s_pDispatcher;
};

// Queues job to run on the main thread while context lives; from any thread. Throws like
// GetDispatcher when ToMainThread is not initialised.
COMMON_EXPORT void PostToMainThread(QObject* context, VoidJob job);

} // namespace Qyr::Oskel::Threading

Q_DECLARE_METATYPE(Qyr::Oskel::Threading::VoidJob)
