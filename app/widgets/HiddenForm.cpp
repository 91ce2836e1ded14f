#include "HiddenForm.h"

#include <QApplication>

TfrmHidden::TfrmHidden() {
    setObjectName(QStringLiteral("frmHidden"));
    QApplication::setQuitOnLastWindowClosed(false);
}
