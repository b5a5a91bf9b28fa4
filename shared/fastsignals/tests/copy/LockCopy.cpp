// A shared library with its own copy of fastsignals, as each deliverable has. The tests link two
// of them (FASTSIGNALS_COPY names each one's functions) and lock one mutex through both.
#include <fastsignals/spin_mutex.h>

#define FASTSIGNALS_PASTE2(a, b) a##b
#define FASTSIGNALS_PASTE(a, b) FASTSIGNALS_PASTE2(a, b)
#define FASTSIGNALS_EXPORT extern "C" __attribute__((visibility("default")))

FASTSIGNALS_EXPORT void FASTSIGNALS_PASTE(FASTSIGNALS_COPY, _lock)(fastsignals::detail::recursive_spin_mutex& m)
{
    m.lock();
}

FASTSIGNALS_EXPORT void FASTSIGNALS_PASTE(FASTSIGNALS_COPY, _unlock)(fastsignals::detail::recursive_spin_mutex& m)
{
    m.unlock();
}
