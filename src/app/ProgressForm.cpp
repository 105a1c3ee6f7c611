/*
 * Shows a progress dialog over a running transfer and shares a TProgressState with the run by
 * reference. StartTimers starts two timers: one puts the state's tick text in the title each
 * second, the other steps an animation of pre-drawn frames, first slowly and then fast. The user
 * cannot close the window by its close event or Escape until Release marks it released, stops both
 * timers, hides it and schedules its deletion.
 */
#include "app/ProgressForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "app/Strings.h"
#include "platform/Sync.h"
#include "transfer/Progress.h"
#include "transfer/Strings.h"

namespace trovix::app {

namespace {

// Logical side of the picture label; label3 lies over it at the same size.
constexpr int kPictureSize = 31;
constexpr int kTimer1Interval = 1000;
constexpr int kTimer2FirstInterval = 300;
constexpr int kTimer2SlowInterval = 250;
constexpr int kTimer2FastInterval = 75;
// Frames after this one are shown at the fast pace.
constexpr int kLastSlowFrame = 11;

}  // namespace

// progress_ is a reference, so the state passed in must outlive the form.
TQueryThreadForm::TQueryThreadForm(TProgressState& progress) : QDialog(nullptr), progress_(progress) {
    using namespace app::strings;
    setObjectName("QueryThreadForm");
    // Closing never deletes the form; only Release schedules its deletion.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A caption without any border icon, a fixed border, always on top.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    im1_ = new QLabel;
    im1_->setObjectName("im1");
    im1_->setFixedSize(kPictureSize, kPictureSize);
    im1_->setAttribute(Qt::WA_TranslucentBackground);
    auto* label3 = new QLabel(QString::fromUtf8(kProgressSql), im1_);
    label3->setObjectName("Label3");
    QFont small = label3->font();
    small.setPixelSize(8);
    small.setBold(true);
    label3->setFont(small);
    label3->setAlignment(Qt::AlignCenter);
    label3->setGeometry(0, 0, kPictureSize, kPictureSize);
    label3->setAttribute(Qt::WA_TranslucentBackground);

    auto* label2 = new QLabel(QString::fromUtf8(kProgressLabel2));
    label2->setObjectName("Label2");
    auto* label1 = new QLabel(QString::fromUtf8(kProgressLabel1));
    label1->setObjectName("Label1");
    label1->setWordWrap(true);
    btnStop_ = new QPushButton(QString::fromUtf8(kProgressStop));
    btnStop_->setObjectName("btnStop");
    btnStop_->setAutoDefault(false);
    // The stop button only calls the stop_ callback, when one is set; it does not close the form.
    connect(btnStop_, &QPushButton::clicked, this, [this] {
        if (stop_) stop_();
    });

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label2);
    texts->addWidget(label1);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(im1_, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnStop_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(bottom);

    timer1_ = new QTimer(this);
    timer1_->setObjectName("Timer1");
    timer1_->setInterval(kTimer1Interval);
    connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(TickCount()); });
    timer2_ = new QTimer(this);
    timer2_->setObjectName("Timer2");
    // Single-shot: Timer2Timer restarts it with the interval for the next frame, which lets the
    // pace change.
    timer2_->setSingleShot(true);
    timer2_->setInterval(kTimer2FirstInterval);
    connect(timer2_, &QTimer::timeout, this, [this] { Timer2Timer(); });

    // FormCreate.
    progress_.SetStatusText(trovix::strings::kCopyingData);
    progress_.SetStartTicks(0);
    progress_.SetMayUpdate(true);
    setWindowTitle(QString::fromStdString(progress_.StatusText()));

    // The frames are drawn once at the window's device pixel ratio; frame 0 stays shown until the
    // animation starts.
    frames_ = DrawFrames(devicePixelRatioF());
    im1_->setPixmap(frames_.front());
    // At least 267 by 66, and fixed, so the dialog cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(267, 66)));
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TQueryThreadForm::StartTimers() {
    // Each start begins the animation again from frame 0, with the first step after 300 ms.
    frame_ = 0;
    timer1_->start();
    timer2_->start(kTimer2FirstInterval);
}

void TQueryThreadForm::SetStaysOnTop(bool onTop) {
    if (((windowFlags() & Qt::WindowStaysOnTopHint) != 0) == onTop) return;
    const bool shown = isVisible();
    // A change of the flags takes the window off the screen.
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Shown again only if it was visible before, so a hidden form stays hidden.
    if (shown) show();
}

void TQueryThreadForm::Release() {
    // Set first, so that closeEvent accepts any later close and reject stops beeping.
    released_ = true;
    timer1_->stop();
    timer2_->stop();
    hide();
    deleteLater();
}

void TQueryThreadForm::Timer1Timer(std::uint32_t now) {
    setWindowTitle(QString::fromStdString(progress_.Tick(now)));
}

void TQueryThreadForm::Timer2Timer() {
    // Skips the pixmap when frames_ holds no frame at this index.
    if (frame_ >= 0 && frame_ < frames_.size()) im1_->setPixmap(frames_[frame_]);
    // repaint paints at once instead of waiting for the next update pass.
    im1_->repaint();
    ++frame_;
    if (frame_ > kFrameCount - 1) frame_ = 0;
    // Trace: after frame 11 is shown, frame_ becomes 12, so the later frames come every 75 ms
    // until the wrap to 0 brings back 250 ms.
    timer2_->start(frame_ > kLastSlowFrame ? kTimer2FastInterval : kTimer2SlowInterval);
}

void TQueryThreadForm::closeEvent(QCloseEvent* event) {
    if (released_) {
        event->accept();
        return;
    }
    // The beep signals the refusal, and ignoring the event keeps the window open.
    QApplication::beep();
    event->ignore();
}

void TQueryThreadForm::reject() {
    // Escape would close a dialog; this one goes only when the run ends.
    if (!released_) QApplication::beep();
}

QVector<QPixmap> TQueryThreadForm::DrawFrames(qreal dpr) {
    // A ring arrow turning once around a small database drum in 15 steps.
    QVector<QPixmap> frames;
    const QColor arrow(0x1F, 0x5F, 0xB0);
    const QColor drum(0xB8, 0xC8, 0xDC);
    const QColor drumEdge(0x50, 0x60, 0x78);
    for (int f = 0; f < kFrameCount; ++f) {
        // Sized in device pixels, with the ratio set so the painter below works in logical
        // coordinates.
        QPixmap pm(QSize(kFrameSize, kFrameSize) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(15.5, 15.5);

        // The drum: a cylinder behind the "SQL" caption.
        p.setPen(QPen(drumEdge, 1));
        p.setBrush(drum);
        const QRectF body(8.5, 9.5, 14, 13);
        p.drawRect(body);
        p.drawEllipse(QRectF(8.5, 19.5, 14, 5));
        p.setPen(Qt::NoPen);
        // Drawn without a pen, this hides the lines that the body and bottom ellipse drew across
        // the drum's inside; the top ellipse, drawn last, keeps its full outline.
        p.drawRect(QRectF(9, 12, 13, 10));
        p.setPen(QPen(drumEdge, 1));
        p.drawEllipse(QRectF(8.5, 7.5, 14, 5));

        // The ring arrow: 270 degrees of arc, turned by 24 degrees per frame.
        const qreal start = -f * 360.0 / kFrameCount;
        const qreal span = 270.0;
        const qreal radius = 13.5;
        QRectF ring(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(arrow, 2.6, Qt::SolidLine, Qt::RoundCap));
        // drawArc takes angles in sixteenths of a degree, hence the factor 16.
        p.drawArc(ring, qRound(start * 16), qRound(span * 16));
        // The head leads the clockwise turn, at the arc's start.
        const qreal a = qDegreesToRadians(start);
        // Screen y grows downward, so the sine is subtracted to put the tip at the arc's start
        // angle.
        const QPointF tip(c.x() + radius * qCos(a), c.y() - radius * qSin(a));
        const QPointF along(qSin(a), qCos(a));  // clockwise on screen
        const QPointF out(qCos(a), -qSin(a));
        QPainterPath head;
        // The head is a triangle whose point lies 5 pixels ahead along the turn and whose base
        // lies 4 pixels to each side of the ring, 1 pixel behind the tip.
        head.moveTo(tip + along * 5.0);
        head.lineTo(tip + out * 4.0 - along * 1.0);
        head.lineTo(tip - out * 4.0 - along * 1.0);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(arrow);
        p.drawPath(head);
        frames << pm;
    }
    return frames;
}

}  // namespace trovix::app
