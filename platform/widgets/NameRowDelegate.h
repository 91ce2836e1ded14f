// Rows of a list of names drawn by hand: a fixed row height, the style's background and
// selection, and the name written where the list wants it.
#pragma once

#include <QStyledItemDelegate>

class TNameRowDelegate : public QStyledItemDelegate {
public:
    TNameRowDelegate(int rowHeight, QObject* parent)
        : QStyledItemDelegate(parent), FRowHeight(rowHeight) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // Draws the cell as the style would, without its text or icon; returns the text.
    QString PaintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const;
    // Writes the name in the rectangle, cut short with "..." when it does not fit.
    static void PaintName(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                          const QString& name, Qt::Alignment alignment);

private:
    int FRowHeight;
};
