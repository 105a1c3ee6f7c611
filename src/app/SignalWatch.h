#pragma once
// Termination signals (SIGINT, SIGTERM, SIGHUP) as events of the UI thread.
//
// The embedded Firebird engine installs handlers of its own for SIGINT and
// SIGTERM when it is loaded; they shut the engine down but do not end the
// program, so Ctrl-C and kill would leave the window running with its
// connections dead. Instead the signals are blocked in every thread (the
// mask is inherited by each thread made later, the engine's too), so no
// handler ever runs, and read from a signalfd that the UI thread's event
// loop watches. What a signal does is then ordinary window code.
//
// Thread rules: BlockTerminationSignals first thing in main, before any
// thread exists; the watcher lives on the UI thread.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace trovix::app {

// Blocks the three signals in the calling thread (and so in every thread it
// makes from now on); false when the mask cannot be set.
bool BlockTerminationSignals();

class TSignalWatch : public QObject {
public:
    // `onSignal` is called on the UI thread with the signal's number.
    explicit TSignalWatch(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~TSignalWatch() override;
    // False when no signalfd could be made (the signals then keep their
    // default action, which ends the program).
    bool Watching() const { return fd_ >= 0; }

private:
    void Read();

    std::function<void(int)> onSignal_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace trovix::app
