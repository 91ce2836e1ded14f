// The application's first form, never shown. It keeps the program from ending when its last
// visible window closes: the main window and the tray icon are the only visible parts, and the
// program runs until it is told to end.
#pragma once

#include <QWidget>

class TfrmHidden : public QWidget {
public:
    TfrmHidden();
};
