/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls on the UI thread. BlockTerminationSignals masks them
 * in the calling thread. TSignalWatch opens a non-blocking signalfd for the same set, watches it
 * with a QSocketNotifier, and on each wakeup passes the pending signals to onSignal_. Both take
 * their set from TerminationSignals, so the mask and the descriptor cover the same three signals.
 */
#include "app/SignalWatch.h"

#include <QSocketNotifier>
#include <csignal>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace trovix::app {

namespace {

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    return set;
}

}  // namespace

bool BlockTerminationSignals() {
    const sigset_t set = TerminationSignals();
    // pthread_sigmask returns 0 on success and an error number otherwise; the previous mask is not
    // kept.
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

TSignalWatch::TSignalWatch(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    const sigset_t set = TerminationSignals();
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        // Without a reader the signals must not stay blocked, or nothing
        // could end the program from outside.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
}

TSignalWatch::~TSignalWatch() {
    // The notifier is deleted before the descriptor it watches is closed.
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

void TSignalWatch::Read() {
    signalfd_siginfo info;
    // The descriptor is non-blocking, so the loop ends when no whole record is left. Several
    // signals queued since the last wakeup each reach onSignal_, in order.
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        if (onSignal_) onSignal_(static_cast<int>(info.ssi_signo));
}

}  // namespace trovix::app
