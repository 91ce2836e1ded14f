// The About box.
#pragma once

#include <QDialog>

class QPushButton;

class TfrmAbout : public QDialog {
public:
    TfrmAbout();

    QPushButton* btnOK;
};
