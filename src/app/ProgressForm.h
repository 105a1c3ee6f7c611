#pragma once
// TQueryThreadForm, the progress window of a transfer run: "Копирование
// данных" with the table position, the percentage and the elapsed time in
// its caption (Timer1, once a second, from the run's progress state), a
// small animation (Timer2) and the stop button "Прервать". It stays on top,
// has a fixed border and cannot be closed by the operator: a close request
// beeps and is refused. The main window releases it when the run has ended.
//
// Thread rules: a window of the UI thread. The run's worker writes the
// progress state (its own lock); the stop handler runs on the UI thread.

#include <QDialog>
#include <QPixmap>
#include <QVector>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace trovix {
class TProgressState;
}

namespace trovix::app {

class TQueryThreadForm : public QDialog {
public:
    static constexpr int kFrameCount = 15;
    static constexpr int kFrameSize = 32;

    // Sets the state's text to "Копирование данных", its start to 0 and
    // MayUpdate; the caption shows the text.
    explicit TQueryThreadForm(TProgressState& progress);

    // btnStopClick calls it (the run's RequestStop).
    void SetStopHandler(std::function<void()> handler) { stop_ = std::move(handler); }
    // The run has begun: the caption clock and the animation start.
    void StartTimers();
    // The run has ended: the timers stop and the window goes away once the
    // pending events are done.
    void Release();
    // Keeps the window above every other window (its normal state), or lets
    // a question of the run come in front of it.
    void SetStaysOnTop(bool onTop);

    // One tick of Timer1 at tick count `now` (the caption with the elapsed
    // time; MayUpdate set).
    void Timer1Timer(std::uint32_t now);
    void Timer2Timer();
    int FrameNumber() const noexcept { return frame_; }
    QTimer* Timer1() const noexcept { return timer1_; }
    QTimer* Timer2() const noexcept { return timer2_; }

    // The 15 animation frames, drawn for a device pixel ratio.
    static QVector<QPixmap> DrawFrames(qreal devicePixelRatio);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TProgressState& progress_;
    std::function<void()> stop_;
    QLabel* im1_;
    QPushButton* btnStop_;
    QTimer* timer1_;
    QTimer* timer2_;
    QVector<QPixmap> frames_;
    int frame_ = 0;
    bool released_ = false;
};

}  // namespace trovix::app
