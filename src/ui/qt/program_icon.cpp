/*
 * Draws the shared program_icon shapes into a transparent square pixmap scaled from the 16-unit
 * grid, and bundles the 32- and 16-pixel drawings into one QIcon.
 */
#include "ui/qt/program_icon.h"

#include <QPainter>
#include <QPolygonF>

#include "ui/program_icon_shape.h"

QPixmap ProgramIconPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.scale(size / program_icon::kGrid, size / program_icon::kGrid);
  // Width 0 is Qt's cosmetic pen, one pixel at any scale, so the outline does not thicken at 32
  // pixels.
  const QPen outline(QColor(0, 0, 0), 0);
  for (const program_icon::Shape& shape : program_icon::kShapes) {
    QPolygonF polygon;
    for (std::size_t i = 0; i < shape.count; ++i) polygon << QPointF(shape.points[i].x, shape.points[i].y);
    p.setPen(shape.outlined ? outline : QPen(Qt::NoPen));
    p.setBrush(QColor(shape.fill.r, shape.fill.g, shape.fill.b));
    p.drawPolygon(polygon);
  }
  return pixmap;
}

QIcon ProgramIcon() {
  QIcon icon;
  icon.addPixmap(ProgramIconPixmap(32));
  icon.addPixmap(ProgramIconPixmap(16));
  return icon;
}
