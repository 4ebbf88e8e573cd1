/*
 * QtDialogView implements the dialog view on top of a DownloadWindow it owns. It wires the
 * window's buttons, port combo, speed slider, menu items and close and key hooks to the attached
 * CDownloadDlg, and carries out the controller's text, enable, combo, slider and menu calls on the
 * widgets. Each handler does nothing until Attach has set the dialog. Message boxes, the About box
 * and serial setup are owned by the window only while hasWindow_ is set. PumpMessages lets events
 * through during long jobs and forwards an abort request.
 */
#include "ui/qt/qt_dialog_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextEdit>

#include "platform/terminal.h"
#include "ui/download_dlg.h"
#include "ui/qt/about_box.h"
#include "ui/qt/download_window.h"
#include "ui/qt/file_filter.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/serial_config_dialog.h"
#include "ui/qt/speed_slider_widget.h"
#include "ui/texts.h"

namespace {

// What a multi-line edit shows of a text: CR LF breaks the line, a lone CR shows nothing.
QString StatusShown(const Text& text) {
  QString shown = ToQString(text);
  // CR LF first becomes LF, then any remaining CR is dropped, so "a\r\nb\rc" shows as "a" above
  // "bc".
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.remove(QLatin1Char('\r'));
  return shown;
}

// Only ASCII letters are folded, and digits compare by code, so "COM10" sorts before "COM2".
bool SortsBefore(const Text& a, const Text& b) { return AsciiLowered(a) < AsciiLowered(b); }

}  // namespace

// Turns a slider action into the code passed to OnSpeedSlider; no action yields 4, and any action
// not listed yields 8.
int SliderNotificationCode(int sliderAction) {
  switch (sliderAction) {
    case QAbstractSlider::SliderSingleStepSub: return 0;
    case QAbstractSlider::SliderSingleStepAdd: return 1;
    case QAbstractSlider::SliderPageStepSub: return 2;
    case QAbstractSlider::SliderPageStepAdd: return 3;
    case QAbstractSlider::SliderMove: return 5;
    case QAbstractSlider::SliderToMinimum: return 6;
    case QAbstractSlider::SliderToMaximum: return 7;
    default: return 8;
  }
}

// Connect needs the window's controls, which the DownloadWindow constructor has already built.
QtDialogView::QtDialogView() : window_(std::make_unique<DownloadWindow>()) { Connect(); }

QtDialogView::~QtDialogView() = default;

void QtDialogView::Attach(CDownloadDlg& dialog) { dialog_ = &dialog; }

void QtDialogView::RunModal() { window_->exec(); }

QWidget* QtDialogView::Control(int id) const { return window_->Control(id); }
QAction* QtDialogView::MenuItem(int id) const { return window_->MenuItem(id); }
// Before hasWindow_ is set this is nullptr, so boxes shown then have no owner.
QWidget* QtDialogView::Owner() const { return hasWindow_ ? window_.get() : nullptr; }

void QtDialogView::Connect() {
  DownloadWindow* w = window_.get();
  // Each handler checks dialog_ at click time, so clicks before Attach are ignored.
  auto onClick = [this, w](int id, std::function<void(CDownloadDlg&)> handler) {
    QObject::connect(static_cast<QPushButton*>(w->Control(id)), &QPushButton::clicked, w,
                     [this, handler = std::move(handler)] {
                       if (dialog_) handler(*dialog_);
                     });
  };
  onClick(kIdGetInfo, [](CDownloadDlg& d) { d.OnGetPrinterInformation(); });
  onClick(kIdSelectFile, [](CDownloadDlg& d) { d.OnSelectFile(); });
  onClick(kIdDownloadNow, [](CDownloadDlg& d) { d.OnDownloadNow(); });
  onClick(kIdAbort, [](CDownloadDlg& d) { d.OnAbortDownload(); });

  // activated comes from the user only, as a selection change notification does.
  QObject::connect(w->PortCombo(), &QComboBox::activated, w, [this] {
    if (dialog_) dialog_->OnPortSelectionChange();
  });
  QObject::connect(w->SpeedSlider(), &QAbstractSlider::actionTriggered, w, [this](int action) {
    if (dialog_) dialog_->OnSpeedSlider(SliderNotificationCode(action));
  });
  for (int id : {kMenuAbout, kMenuNoMessages, kMenuXonXoff}) {
    QObject::connect(w->MenuItem(id), &QAction::triggered, w, [this, id] {
      if (dialog_) dialog_->OnSysCommand(id);
    });
  }
  // With no dialog attached, the window closes freely and Enter or Esc are never refused.
  w->SetCloseRequestHandler([this] { return dialog_ == nullptr || dialog_->OnCloseRequest(); });
  w->SetBusyRefusal([this] { return dialog_ != nullptr && dialog_->RefuseIfBusy(); });
}

void QtDialogView::SetControlText(int id, const Text& text) {
  QWidget* control = Control(id);
  // The status text is kept as given, CRs included, so GetControlText returns it rather than the
  // edited form shown.
  if (id == kIdStatus) {
    statusText_ = text;
    window_->StatusBox()->setPlainText(StatusShown(text));
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    combo->setEditText(ToQString(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(ToQString(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(ToQString(text));
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(ToQString(text));
  }
}

Text QtDialogView::GetControlText(int id) const {
  QWidget* control = Control(id);
  if (id == kIdStatus) return statusText_;
  if (auto* combo = qobject_cast<QComboBox*>(control)) return FromQString(combo->currentText());
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return FromQString(edit->text());
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return FromQString(button->text());
  if (auto* label = qobject_cast<QLabel*>(control)) return FromQString(label->text());
  return {};
}

void QtDialogView::EnableControl(int id, bool enabled) {
  if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

void QtDialogView::MoveCaretToEnd(int id) {
  QWidget* control = Control(id);
  // For the editable port combo, the caret lives in its line edit.
  if (auto* combo = qobject_cast<QComboBox*>(control)) control = combo->lineEdit();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->end(false);
}

void QtDialogView::ComboAddSorted(const Text& item) {
  QComboBox* combo = window_->PortCombo();
  // Inserts before the first item the new one sorts before. Because SortsBefore is strict, an
  // equal item goes after the existing ones.
  int at = combo->count();
  for (int i = 0; i < combo->count(); ++i) {
    if (SortsBefore(item, FromQString(combo->itemText(i)))) {
      at = i;
      break;
    }
  }
  // Adding an item selects nothing and leaves the field's text alone.
  const QSignalBlocker blocker(combo);
  // Inserting into an empty list makes the new item current and replaces the edit text; when
  // nothing was selected before, both are undone.
  const int selected = combo->currentIndex();
  const QString field = combo->currentText();
  combo->insertItem(at, ToQString(item));
  if (selected < 0) {
    combo->setCurrentIndex(-1);
    combo->setEditText(field);
  }
}

int QtDialogView::ComboCount() const { return window_->PortCombo()->count(); }

Text QtDialogView::ComboItem(int index) const {
  QComboBox* combo = window_->PortCombo();
  // An out-of-range index gives an empty text; ComboSelect likewise ignores one.
  return index >= 0 && index < combo->count() ? FromQString(combo->itemText(index)) : Text();
}

void QtDialogView::ComboSelect(int index) {
  QComboBox* combo = window_->PortCombo();
  if (index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
}

void QtDialogView::SetSliderRange(int low, int high) { window_->SpeedSlider()->setRange(low, high); }
void QtDialogView::SetSliderPos(int pos) { window_->SpeedSlider()->setValue(pos); }
// The position the thumb was moved to, also while its action is being reported.
int QtDialogView::GetSliderPos() const { return window_->SpeedSlider()->sliderPosition(); }

void QtDialogView::SetMenuCheck(int itemId, bool checked) {
  if (QAction* item = MenuItem(itemId)) item->setChecked(checked);
}

int QtDialogView::MessageBox(const Text& text, const Text& caption, MessageButtons buttons) {
  // The box takes the mouse: a press on the slider that led here is over.
  window_->SpeedSlider()->LetGo();
  // An installed answerer replaces the box entirely, and its result is returned as is.
  if (answerer_) return answerer_(text, caption, buttons);
  const bool question = buttons == MessageButtons::YesNo;
  QMessageBox box(QMessageBox::NoIcon, ToQString(caption), WithLineFeeds(text),
                  question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, Owner());
  box.setTextFormat(Qt::PlainText);
  if (question) {
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  }
  const int answer = box.exec();
  // An OK box always reports kIdOk, however it was closed.
  if (!question) return kIdOk;
  // In a Yes/No box anything but Yes reports kIdNo, including Esc, which maps to No.
  return answer == QMessageBox::Yes ? kIdYes : kIdNo;
}

void QtDialogView::RepaintNow() {
  // Paints what changed at once; no other event is handled, as the job keeps the thread.
  if (window_->isVisible()) window_->repaint();
}

void QtDialogView::PumpMessages() {
  // A pending abort request is acted on only when an abort handler is installed, and only after
  // queued events have run.
  QCoreApplication::processEvents();
  if (platform::TakeAbortRequest() && abortHandler_) abortHandler_();
}

bool QtDialogView::OpenFileDialog(const Text& initialFolder, Text& chosenPath) {
  // The file dialog opens unparented with Qt's default title, in initialFolder, filtered by
  // kBootFileFilter in Qt's form.
  const QString chosen = QFileDialog::getOpenFileName(nullptr, QString(), ToQString(initialFolder),
                                                      ToQString(QtFileFilter(kBootFileFilter)));
  // Cancel gives an empty name, and chosenPath is then left as it was.
  if (chosen.isEmpty()) return false;
  chosenPath = FromQString(chosen);
  return true;
}

void QtDialogView::ShowAbout(const Text& versionLine, const Text& helpText) {
  RunAboutBox(Owner(), versionLine, helpText);
}

bool QtDialogView::SerialConfigDialog(const Text& device, CommConfigBytes& config) {
  return RunSerialConfigDialog(Owner(), device, config);
}
