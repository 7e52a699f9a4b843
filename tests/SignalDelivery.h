#pragma once
// Whether a signal reaches a game whose main thread never comes back to a library call: a script
// spinning in the VM, or a write stuck on a full pipe nobody reads. ThreadSanitizer holds a
// signal's handler back until the thread the signal fell on enters a function the sanitizer
// intercepts, so under it such a game may never hear its signal. The cases with such a game run in
// every other build (the sanitizer build of CI among them) and are left out under ThreadSanitizer
// only.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSignalsReachAStuckMainThread = false;
#else
constexpr bool kSignalsReachAStuckMainThread = true;
#endif
