/*
 * Paints a bold symbol centred on a 16 by 16 pixmap and pairs a black and a gray one into an icon.
 */
#include "display/detail/toolicons.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>

QPixmap toolPicture(const QString& symbol, const QColor& ink) {
    QPixmap pixmap(16, 16);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(ink);
    QFont font = p.font();
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, symbol);
    return pixmap;
}

QIcon toolIcon(const QString& symbol) {
    QIcon icon(toolPicture(symbol, Qt::black));
    icon.addPixmap(toolPicture(symbol, Qt::gray), QIcon::Disabled);
    return icon;
}
