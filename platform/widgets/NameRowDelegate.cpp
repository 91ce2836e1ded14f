#include "NameRowDelegate.h"

#include <QApplication>
#include <QPainter>

QSize TNameRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(FRowHeight);
    return size;
}

QString TNameRowDelegate::PaintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QString name = item.text;
    item.text.clear();
    item.icon = QIcon();
    item.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    return name;
}

void TNameRowDelegate::PaintName(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QRect& rect, const QString& name, Qt::Alignment alignment) {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->save();
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(rect, alignment,
                      option.fontMetrics.elidedText(name, Qt::ElideRight, rect.width()));
    painter->restore();
}
