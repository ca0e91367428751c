// Wide loads in the vector paths may cover bytes between a run's pixels that the run does not
// own, the fourth byte of a four-byte colour pixel for one, and discard them; they never reach
// past the last channel byte of a run. Such a byte may be written by another thread at the same
// time (a grey run over the fourth bytes), which is harmless to a load whose value is thrown
// away but which ThreadSanitizer would report. Loads are therefore not instrumented; stores,
// which are exact, are.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LIGHTBLEND_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define LIGHTBLEND_TSAN 1
#endif

#if defined(LIGHTBLEND_TSAN)
#define LIGHTBLEND_WIDE_LOAD __attribute__((no_sanitize("thread")))
#else
#define LIGHTBLEND_WIDE_LOAD
#endif
