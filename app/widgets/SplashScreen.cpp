/*
 * Builds a fixed-size frameless splash window with the drawn icon, a title and a thin progress bar
 * of Steps parts, and drives it with two custom events. ShowSplash centres it, sets the wait
 * cursor once and briefly waits for the window to appear. Each step event fills one part of the
 * bar, and the close event restores the cursor and closes the window. The destructor restores the
 * cursor as well, so a splash freed without the close event does not leave it on.
 */
#include "SplashScreen.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "Messages.h"
#include "ProgramIcon.h"

TfrmSplash::TfrmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(441, 278);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, QColor(0x1d, 0x4f, 0x91));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* icon = new QLabel(this);
    icon->setPixmap(ParlowenIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QStringLiteral("Parlowen"), this);
    QFont titleFont = title->font();
    // Twice the default size plus 4, so a 9-point default becomes 22 points.
    titleFont.setPointSize(titleFont.pointSize() * 2 + 4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(QStringLiteral("Your personal offline news cache"), this);
    subtitle->setAlignment(Qt::AlignCenter);
    auto* starting = new QLabel(QStringLiteral("Starting..."), this);
    starting->setAlignment(Qt::AlignCenter);

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    // Ranges from 0 to Steps, so ten step events fill the bar.
    pbProgress->setRange(0, Steps);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    pbProgress->setFixedHeight(4);
    pbProgress->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; background: #f2f2f2; }"
                       "QProgressBar::chunk { background: #c8102e; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 28, 24, 24);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addStretch();
    layout->addWidget(starting);
    layout->addSpacing(6);
    layout->addWidget(pbProgress);
}

TfrmSplash::~TfrmSplash() {
    RestoreCursor();
}

void TfrmSplash::ShowSplash() {
    // With no primary screen, the window keeps its current position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // Override cursors stack and each one needs its own restore, so the flag keeps a second
    // showing from pushing another.
    if (!FWaitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FWaitCursor = true;
    }
    show();
    raise();
    // The forms are created before the message loop runs, so the splash screen paints itself;
    // it can do so once the display has put it up.
    const QDeadlineTimer deadline(250);
    // Handles events other than user input in 10 ms slices until the window is exposed or 250 ms
    // pass; a window without a handle skips the wait.
    while (windowHandle() != nullptr && !windowHandle()->isExposed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    }
    // Paints at once rather than queuing the paint, since the message loop is not running yet.
    repaint();
}

int TfrmSplash::Progress() const {
    return pbProgress->value();
}

void TfrmSplash::RestoreCursor() {
    if (FWaitCursor) {
        FWaitCursor = false;
        QApplication::restoreOverrideCursor();
    }
}

bool TfrmSplash::event(QEvent* event) {
    if (event->type() == MessageType(WM_STEPSPLASH)) {
        // Clamped at Steps, so an eleventh step leaves the bar full.
        pbProgress->setValue(std::min(pbProgress->value() + 1, Steps));
        // A hidden splash still counts its steps but is not painted.
        if (isVisible()) {
            repaint();
        }
        return true;
    }
    if (event->type() == MessageType(WM_CLOSESPLASH)) {
        // The cursor is restored before closing; RestoreCursor does nothing if it was never set.
        RestoreCursor();
        close();
        return true;
    }
    return QWidget::event(event);
}
