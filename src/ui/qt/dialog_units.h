#pragma once
// Dialog units to pixels, from the dialog font's metrics as a dialog manager computes them:
// a horizontal unit is a quarter of the average character width, a vertical one an eighth
// of the character height.
#include <QFont>
#include <QFontMetrics>
#include <QRect>

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX_ = (alphabet / 26 + 1) / 2;
    baseY_ = metrics.height();
  }
  int X(int units) const { return (units * baseX_ + 2) / 4; }
  int Y(int units) const { return (units * baseY_ + 4) / 8; }
  QSize Size(int w, int h) const { return {X(w), Y(h)}; }
  QRect Rect(int x, int y, int w, int h) const { return {X(x), Y(y), X(w), Y(h)}; }

 private:
  int baseX_ = 6;
  int baseY_ = 13;
};
