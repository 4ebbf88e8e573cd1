#pragma once
// The speed slider. Its keys move it as the system's trackbar moves: Right, Down and PageDown
// to the right, Left, Up and PageUp to the left, a page being one position.
// A modal box that opens while the user presses or drags it takes the mouse
// away, and the release goes to the box: the slider must not go on holding its thumb or
// repeating a click on its track, or each repeat would ask again.
#include <QSlider>

class SpeedSliderWidget : public QSlider {
  Q_OBJECT

 public:
  explicit SpeedSliderWidget(QWidget* parent);

  // A box is opening: the press being handled is over, now and once its handler returns
  // (a click on the track starts its repeat only after reporting the first step).
  void LetGo();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void EndPress();

  bool letGo_ = false;
};
