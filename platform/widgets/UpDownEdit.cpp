#include "UpDownEdit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TUpDownEdit::TUpDownEdit(const QString& name, int minimum, int maximum, QWidget* parent, int step)
    : QWidget(parent), FMinimum(minimum), FMaximum(maximum), FStep(step) {
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(name);
    FEdit->setMaximumWidth(60);
    QString arrows = name;
    if (arrows.startsWith(QStringLiteral("txt"))) {
        arrows = arrows.mid(3);
    }
    setObjectName(QStringLiteral("ud") + arrows);
    FUp = new QToolButton(this);
    FUp->setArrowType(Qt::UpArrow);
    FDown = new QToolButton(this);
    FDown->setArrowType(Qt::DownArrow);
    for (QToolButton* arrow : {FUp, FDown}) {
        arrow->setFixedSize(16, 11);
        arrow->setAutoRepeat(true);
    }
    auto* pair = new QVBoxLayout;
    pair->setSpacing(0);
    pair->addWidget(FUp);
    pair->addWidget(FDown);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(FEdit);
    layout->addLayout(pair);
    connect(FUp, &QToolButton::clicked, this, [this] { Step(FStep); });
    connect(FDown, &QToolButton::clicked, this, [this] { Step(-FStep); });
    setValue(minimum);
}

QString TUpDownEdit::text() const {
    return FEdit->text();
}

void TUpDownEdit::setText(const QString& text) {
    FEdit->setText(text);
}

void TUpDownEdit::setValue(int value) {
    FEdit->setText(QString::number(value));
}

void TUpDownEdit::Step(int by) {
    bool number = false;
    const int value = FEdit->text().trimmed().toInt(&number);
    setValue(number ? std::clamp(value + by, FMinimum, FMaximum) : FMinimum);
}
