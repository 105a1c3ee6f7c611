#pragma once
// Work handed from a worker thread to the UI thread through Qt's queued calls.
//
// Qt hands a queued call to the receiving thread, and wakes the caller of a
// blocking one again, through its own futex-based mutex and semaphore.
// ThreadSanitizer sees neither (Qt is not built with it), so everything the
// sender wrote before the call and the call reads (the call object itself
// first of all) would look like a race to it, and so would what the call
// wrote and the blocked caller reads afterwards. Under ThreadSanitizer only,
// HandOver states these two orderings, for exactly the one call and the one
// reply location; other builds compile it away to the bare callable.
//
//   QMetaObject::invokeMethod(receiver, HandOver(f), Qt::QueuedConnection);
//
//   QMetaObject::invokeMethod(receiver, HandOver(f, &reply), Qt::BlockingQueuedConnection);
//   TakeHandedBack(&reply);  // after the call: what f wrote is seen

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define TROVIX_TSAN_HANDOVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TROVIX_TSAN_HANDOVER 1
#endif
#endif

#if defined(TROVIX_TSAN_HANDOVER)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace trovix::app {

namespace handover_detail {
inline void Release([[maybe_unused]] const void* key) {
#if defined(TROVIX_TSAN_HANDOVER)
    __tsan_release(const_cast<void*>(key));
#endif
}
inline void Acquire([[maybe_unused]] const void* key) {
#if defined(TROVIX_TSAN_HANDOVER)
    __tsan_acquire(const_cast<void*>(key));
#endif
}
}  // namespace handover_detail

#if defined(TROVIX_TSAN_HANDOVER)
// The key of the call's ordering is the wrapper's own address: Qt moves the
// wrapper into its call object as the last step of ours before posting it,
// so the release of the move constructor covers every write of the sender
// (the call object's included), and the call acquires it at the same
// address before it reads anything of the wrapper.
template <class F>
class THandOver {
public:
    THandOver(F f, const void* reply) : f_(std::move(f)), reply_(reply) { handover_detail::Release(this); }
    THandOver(THandOver&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : f_(std::move(other.f_)), reply_(other.reply_) {
        handover_detail::Release(this);
    }
    THandOver(const THandOver& other) : f_(other.f_), reply_(other.reply_) { handover_detail::Release(this); }
    THandOver& operator=(const THandOver&) = delete;
    THandOver& operator=(THandOver&&) = delete;

    void operator()() {
        handover_detail::Acquire(this);
        // Released on every way out: a throwing call still hands back what it wrote.
        struct ReleaseReply {
            const void* reply;
            ~ReleaseReply() {
                if (reply) handover_detail::Release(reply);
            }
        } releaseReply{reply_};
        f_();
    }

private:
    F f_;
    const void* reply_;
};

template <class F>
THandOver<std::decay_t<F>> HandOver(F&& f, const void* reply = nullptr) {
    return THandOver<std::decay_t<F>>(std::forward<F>(f), reply);
}
#else
template <class F>
std::decay_t<F> HandOver(F&& f, const void* = nullptr) {
    return std::forward<F>(f);
}
#endif

// On the thread that made a blocking call, once it has returned: the writes
// the call made before its end are ordered before what follows.
inline void TakeHandedBack(const void* reply) { handover_detail::Acquire(reply); }

}  // namespace trovix::app
