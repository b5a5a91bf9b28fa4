#pragma once
// Messages of running tasks (acquisitions, processing), read by the windows' progress read-out,
// and the taskbar progress the read-out passes on.

#include <cstdint>
#include <string>

namespace Qyr::Oskel::Task {

// A task started (state 1), completed (2) or was stopped (3).
struct TaskStateMessage {
    int taskId = 0;
    int state = 0;
    double duration = 0.0;         // expected duration in seconds; its sign is not used
    std::int64_t frameTotal = 0;   // frames of the task
    int kind = 0;                  // chooses how the status text counts
    std::wstring text;
    bool timed = false;            // progress follows the elapsed time against the duration
};

// What the running task is doing now.
struct StatusTextMessage {
    std::wstring text;
};

// Progress of a processing step: 1.0 or more means done.
struct ProgressMessage {
    double progress = 0.0;
    std::wstring text;
};

// Progress for the window's taskbar button: state 1 progress, 2 completed, 3 stopped (0 counts as
// 1); value is the done fraction.
struct TaskbarProgressMessage {
    std::int32_t state = 1;
    double value = 0.0;
};

} // namespace Qyr::Oskel::Task
