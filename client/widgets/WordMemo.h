// A memo for filter words: Enter never starts a new line (it goes to the dialog, which presses
// its default button), and the user can make it hold at most MaxLength characters.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

class TWordMemo : public QPlainTextEdit {
public:
    static constexpr int MaxLength = 14400;

    TWordMemo(const QString& name, QWidget* parent = nullptr);

    // The memo's lines; none when it is empty.
    QStringList Lines() const;
    // Shows the lines as they are, however long: the limit is on what the user enters.
    void SetLines(const QStringList& lines);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CutToMaxLength(int position, int added);

    bool FLoading = false;
};
