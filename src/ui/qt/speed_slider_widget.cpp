/*
 * Gives the speed slider its key mapping and a way to end a mouse press early. A handler that
 * opens a box during a press calls LetGo, which ends the press at once and sets letGo_;
 * mousePressEvent clears the flag before QSlider's own handling and, if a box opened during it,
 * ends the press again afterwards, since a track click starts its repeat only after the first step
 * is reported.
 */
#include "ui/qt/speed_slider_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>

SpeedSliderWidget::SpeedSliderWidget(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void SpeedSliderWidget::LetGo() {
  letGo_ = true;
  EndPress();
}

void SpeedSliderWidget::mousePressEvent(QMouseEvent* event) {
  letGo_ = false;
  QSlider::mousePressEvent(event);
  if (letGo_) EndPress();
}

void SpeedSliderWidget::keyPressEvent(QKeyEvent* event) {
  SliderAction action = SliderNoAction;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: action = SliderSingleStepSub; break;
    case Qt::Key_Right:
    case Qt::Key_Down: action = SliderSingleStepAdd; break;
    case Qt::Key_PageUp: action = SliderPageStepSub; break;
    case Qt::Key_PageDown: action = SliderPageStepAdd; break;
    case Qt::Key_Home: action = SliderToMinimum; break;
    case Qt::Key_End: action = SliderToMaximum; break;
    default: QSlider::keyPressEvent(event); return;
  }
  event->accept();
  // triggerAction moves by the single or page step and reports the action as a mouse action would.
  triggerAction(action);
}

void SpeedSliderWidget::EndPress() {
  // Stops the repeat timer that a held click on the track runs.
  setRepeatAction(SliderNoAction);
  // Settle the value first, so that letting go of the thumb reports no further move.
  setValue(sliderPosition());
  // A made-up left-button release handed straight to QSlider clears its pressed state as a real
  // release would.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QSlider::mouseReleaseEvent(&release);
}
