// A text field with an up-down pair beside it: the arrows step the number in the field within a
// range, but the field takes whatever is typed, so what is typed is judged when it is used.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDownEdit : public QWidget {
public:
    TUpDownEdit(const QString& name, int minimum, int maximum, QWidget* parent = nullptr,
                int step = 1);

    // The field itself, named as given; the arrows are named "ud" + the name without "txt".
    QLineEdit* Edit() const { return FEdit; }
    QString text() const;
    void setText(const QString& text);
    void setValue(int value);

    QToolButton* Up() const { return FUp; }
    QToolButton* Down() const { return FDown; }

private:
    void Step(int by);

    QLineEdit* FEdit;
    QToolButton* FUp;
    QToolButton* FDown;
    int FMinimum;
    int FMaximum;
    int FStep;
};
