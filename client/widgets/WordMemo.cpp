#include "WordMemo.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

TWordMemo::TWordMemo(const QString& name, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(name);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { CutToMaxLength(position, added); });
}

QStringList TWordMemo::Lines() const {
    const QString text = toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

void TWordMemo::SetLines(const QStringList& lines) {
    FLoading = true;
    setPlainText(lines.join(u'\n'));
    FLoading = false;
}

void TWordMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();  // on to the dialog
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TWordMemo::CutToMaxLength(int position, int added) {
    if (FLoading) {
        return;
    }
    const qsizetype excess = toPlainText().size() - MaxLength;
    if (excess <= 0 || added <= 0) {
        return;
    }
    // What was just typed or pasted loses its end; what was there before stays whole.
    const int cut = static_cast<int>(std::min<qsizetype>(excess, added));
    QTextCursor cursor(document());
    cursor.setPosition(position + added - cut);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    FLoading = true;  // the removal is a change of its own
    cursor.removeSelectedText();
    FLoading = false;
}
