/*
 * Draws the program's icon with QPainter at five sizes and gathers the pixmaps in one QIcon, so a
 * request near one of those sizes can use a picture drawn for it.
 */
#include "ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A folded news sheet with lines of print on a blue tile.
QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes are placed on a 32-unit grid scaled by unit; at size 16 one unit is half a pixel and
    // the 6-unit corner radius becomes 3 pixels.
    const qreal unit = size / 32.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1d, 0x4f, 0x91));
    painter.drawRoundedRect(QRectF(0, 0, size, size), 6 * unit, 6 * unit);

    QPainterPath sheet;
    // The edge from (20,5) to (25,10) cuts off the top right corner, which gives the folded look.
    sheet.moveTo(7 * unit, 5 * unit);
    sheet.lineTo(20 * unit, 5 * unit);
    sheet.lineTo(25 * unit, 10 * unit);
    sheet.lineTo(25 * unit, 27 * unit);
    sheet.lineTo(7 * unit, 27 * unit);
    sheet.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);

    painter.setBrush(QColor(0x1d, 0x4f, 0x91));
    painter.drawRect(QRectF(10 * unit, 9 * unit, 8 * unit, 3 * unit));
    painter.setBrush(QColor(0x7a, 0x8d, 0xa8));
    // Four rows start at 15 units and are 3 units apart, with tops at 15, 18, 21 and 24; the last
    // ends at 25.4, inside the sheet's bottom at 27.
    for (int line = 0; line < 4; ++line) {
        painter.drawRect(QRectF(10 * unit, (15 + 3 * line) * unit, 12 * unit, 1.4 * unit));
    }
    return pixmap;
}

}  // namespace

QIcon ParlowenIcon() {
    QIcon icon;
    for (const int size : {16, 22, 32, 48, 64}) {
        icon.addPixmap(DrawIcon(size));
    }
    return icon;
}
