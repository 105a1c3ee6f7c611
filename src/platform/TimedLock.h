#pragma once
// Taking a timed mutex with a bounded wait.

#include <chrono>

namespace trovix {

// Takes a timed mutex, waiting at most `wait`; true when it was taken.
// ThreadSanitizer (GCC 12) does not see pthread_mutex_clocklock, the call
// behind try_lock_for, and would take every later unlock for a misuse and
// the data the mutex guards for unguarded: under it the wait is measured on
// the system clock (pthread_mutex_timedlock), which it does see. Other
// builds keep the steady clock, which a change of the system time does not
// stretch.
template <class Mutex, class Rep, class Period>
bool TryLockFor(Mutex& m, std::chrono::duration<Rep, Period> wait) {
#if defined(__SANITIZE_THREAD__)
    return m.try_lock_until(std::chrono::system_clock::now() + wait);
#else
    return m.try_lock_for(wait);
#endif
}

}  // namespace trovix
