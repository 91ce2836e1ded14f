// The splash screen shown while the forms are created: each form that is created advances it by
// one (WM_STEPSPLASH), and a posted WM_CLOSESPLASH closes it once the message loop runs.
#pragma once

#include <QWidget>

class QProgressBar;

class TfrmSplash : public QWidget {
public:
    static constexpr int Steps = 10;

    TfrmSplash();
    ~TfrmSplash() override;

    // Centred on the screen, with the hourglass cursor while it is shown.
    void ShowSplash();
    int Progress() const;

    QProgressBar* pbProgress;

protected:
    bool event(QEvent* event) override;

private:
    void RestoreCursor();
    bool FWaitCursor = false;
};
