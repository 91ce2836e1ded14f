#include "WizardController.h"

#include <QWidget>
#include <algorithm>

TWizardController::TWizardController(QWidget* form) {
    for (QWidget* child : form->findChildren<QWidget*>()) {
        if (child->property("tag").toInt() != 0) {
            FPages << child;
        }
    }
    std::sort(FPages.begin(), FPages.end(), [](QWidget* a, QWidget* b) {
        return a->property("tag").toInt() < b->property("tag").toInt();
    });
    ShowPage(1);
}

void TWizardController::ShowPage(int page) {
    if (page < 1 || page > PageCount()) {
        return;
    }
    FCurrent = page;
    for (QWidget* each : FPages) {
        const bool shown = each->property("tag").toInt() == page;
        each->setVisible(shown);
        each->setEnabled(shown);
    }
}
