#pragma once

// Qt comes uninstrumented, so ThreadSanitizer cannot see the order that a blocking queued call
// into another thread gives: what the caller wrote before the call and what the slot reads.
// These mark that order for it around such calls; in any other build they do nothing.

#if defined(__SANITIZE_THREAD__)
#define KV_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_TSAN 1
#endif
#endif

#ifdef KV_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace Kestrova {

// Everything this thread did so far happens before what follows a TakeOver of the same token.
inline void HandOff(const void *token)
{
#ifdef KV_TSAN
    __tsan_release(const_cast<void *>(token));
#else
    (void)token;
#endif
}

inline void TakeOver(const void *token)
{
#ifdef KV_TSAN
    __tsan_acquire(const_cast<void *>(token));
#else
    (void)token;
#endif
}

} // namespace Kestrova
