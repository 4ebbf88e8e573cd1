#include "ui/qt/program_icon.h"

#include <QPainter>
#include <QPolygonF>

QPixmap ProgramIconPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Drawn on a 16-unit grid; the 32-pixel picture doubles it.
  p.scale(size / 16.0, size / 16.0);
  const QPen outline(QColor(0, 0, 0), 0);

  // Paper in the feed slot, the printer body, its output tray.
  p.setPen(outline);
  p.setBrush(QColor(255, 255, 255));
  p.drawRect(QRectF(4, 5, 8, 4));
  p.setBrush(QColor(128, 128, 128));
  p.drawRect(QRectF(1, 8, 14, 5));
  p.setBrush(QColor(192, 192, 192));
  p.drawRect(QRectF(3, 13, 10, 2));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 255, 0));
  p.drawRect(QRectF(12, 9.5, 1.5, 1.5));

  // The download arrow, pointing into the printer.
  QPolygonF arrow;
  arrow << QPointF(6.5, 0) << QPointF(9.5, 0) << QPointF(9.5, 3) << QPointF(12, 3) << QPointF(8, 7.5)
        << QPointF(4, 3) << QPointF(6.5, 3);
  p.setPen(outline);
  p.setBrush(QColor(0, 0, 128));
  p.drawPolygon(arrow);
  return pixmap;
}

QIcon ProgramIcon() {
  QIcon icon;
  icon.addPixmap(ProgramIconPixmap(32));
  icon.addPixmap(ProgramIconPixmap(16));
  return icon;
}
