#pragma once
// Checks the instrument sections share: a vector compared component by component, the message of
// a call that must be refused, and a wait for a condition with a deadline.

#include "DemoSection.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>

namespace QyrHost {

// expected.x/.y == got.x/.y within `tolerance` each (any type with x and y).
template <class Vector>
void NearVector(Checks& check, const std::string& what, const Vector& expected, const Vector& got, double tolerance)
{
    check.Near(what + " x", expected.x, got.x, tolerance);
    check.Near(what + " y", expected.y, got.y, tolerance);
}

// The message of what `call` throws on one line (line ends as "; "); empty when it throws nothing.
inline std::string RefusalOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        std::string text = e.what();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
            text.replace(at, 1, "; ");
        return text.empty() ? std::string("(an exception without a message)") : text;
    }
    return {};
}

// Checks that `call` is refused with a message holding each of `parts` (an HRESULT's number, the
// server's error text); gives the message.
inline std::string Refused(Checks& check, const std::string& what, std::initializer_list<std::string> parts, const std::function<void()>& call)
{
    const std::string message = RefusalOf(call);
    std::string wanted;
    bool holds = !message.empty();
    for (const auto& part : parts) {
        wanted += (wanted.empty() ? "\"" : ", \"") + part + "\"";
        holds = holds && message.find(part) != std::string::npos;
    }
    check.That(what + " is refused with " + wanted, holds, message.empty() ? std::string("no refusal") : "\"" + message + "\"");
    return message;
}

// Waits (real time, at most `deadline`) on `changed` with `mutex` until `ready` holds; the last
// answer of `ready`.
template <class Ready>
bool WaitWithDeadline(std::mutex& mutex, std::condition_variable& changed, std::chrono::milliseconds deadline, Ready ready)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, deadline, ready);
}

} // namespace QyrHost
