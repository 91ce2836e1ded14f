/*
 * Keeps the weekday mask of a daily schedule in a dialog of seven check boxes, one per bit, Sunday
 * at bit 0. SetDays shows a mask and remembers the one before it, and showEvent makes the mask in
 * force the one Cancel returns to. OK reads the boxes back into the mask, while Cancel, Escape and
 * the close box restore the remembered mask before closing.
 */
#include "Days.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TfrmDays::TfrmDays(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDays"));
    setWindowTitle(QStringLiteral("Select Days"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const char* const names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
    auto* boxes = new QGridLayout;
    for (int day = 0; day < 7; ++day) {
        FBoxes[day] = new QCheckBox(QLatin1String(names[day]), this);
        FBoxes[day]->setObjectName(QStringLiteral("cb") + QLatin1String(names[day]));
        // Four rows by two columns: Sunday to Wednesday fill the first column, and Thursday (day
        // 4) goes to row 0 of the second.
        boxes->addWidget(FBoxes[day], day % 4, day / 4);
    }
    cbSunday = FBoxes[0];
    cbMonday = FBoxes[1];
    cbTuesday = FBoxes[2];
    cbWednesday = FBoxes[3];
    cbThursday = FBoxes[4];
    cbFriday = FBoxes[5];
    cbSaturday = FBoxes[6];

    auto button = [this](const char* name, const QString& caption) {
        auto* made = new QPushButton(caption, this);
        made->setObjectName(QLatin1String(name));
        made->setAutoDefault(false);
        return made;
    };
    btnOK = button("btnOK", QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = button("btnCancel", QStringLiteral("Cancel"));
    btnCheckAll = button("btnCheckAll", QStringLiteral("&Select All"));
    btnClearAll = button("btnClearAll", QStringLiteral("C&lear All"));
    auto* buttons = new QVBoxLayout;
    for (QPushButton* each : {btnOK, btnCancel, btnCheckAll, btnClearAll}) {
        buttons->addWidget(each);
    }
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TfrmDays::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmDays::btnCancelClick);
    connect(btnCheckAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
    connect(btnClearAll, &QPushButton::clicked, this, [this] { CheckAll(false); });
}

void TfrmDays::showEvent(QShowEvent* event) {
    SetDays(FDays);  // shows the mask and makes it the one Cancel returns to
    QDialog::showEvent(event);
}

void TfrmDays::SetDays(uint8_t days) {
    FPreviousDays = FDays;
    FDays = days;
    for (int day = 0; day < 7; ++day) {
        // Bit n checks the box of day n: a mask of 42 (bits 1, 3 and 5) checks Monday, Wednesday
        // and Friday.
        FBoxes[day]->setChecked((days & (1u << day)) != 0);
    }
}

void TfrmDays::btnOKClick() {
    uint8_t days = 0;
    for (int day = 0; day < 7; ++day) {
        if (FBoxes[day]->isChecked()) {
            days |= static_cast<uint8_t>(1u << day);
        }
    }
    // The boxes become the mask only here, so Select All and Clear All alone change nothing Cancel
    // has to undo.
    FDays = days;
    accept();
}

void TfrmDays::btnCancelClick() {
    SetDays(FPreviousDays);
    // The base class's reject, because this class's reject calls back into this method and would
    // otherwise loop.
    QDialog::reject();
}

void TfrmDays::reject() {
    btnCancelClick();
}

void TfrmDays::CheckAll(bool checked) {
    for (QCheckBox* box : FBoxes) {
        box->setChecked(checked);
    }
}
