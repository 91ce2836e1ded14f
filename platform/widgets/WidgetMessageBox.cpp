#include "WidgetMessageBox.h"

#include <QApplication>
#include <QMessageBox>

TMessageAnswer ShowWidgetMessageBox(TMessageKind kind, const QString& caption,
                                    const QString& text) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (kind) {
        case TMessageKind::mkInformation:
            box.setIcon(QMessageBox::Information);
            break;
        case TMessageKind::mkWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case TMessageKind::mkError:
            box.setIcon(QMessageBox::Critical);
            break;
        case TMessageKind::mkQuestion:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::No);
            break;
    }
    const int result = box.exec();
    if (kind != TMessageKind::mkQuestion) {
        return TMessageAnswer::maOK;
    }
    return result == QMessageBox::Yes ? TMessageAnswer::maYes : TMessageAnswer::maNo;
}

void InstallWidgetMessageBoxes() {
    SetMessageBoxHandler(ShowWidgetMessageBox);
}
