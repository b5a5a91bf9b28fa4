#pragma once
// Processes the calling thread's Qt events until a condition holds or the time limit passes;
// returns the condition's last value. For tests whose views receive queued calls on the GUI
// thread. Header only, for test executables.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace Qyr::Testing {

inline bool ProcessEventsUntil(const std::function<bool()>& condition, int limitMilliseconds = 2000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMilliseconds)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

} // namespace Qyr::Testing
