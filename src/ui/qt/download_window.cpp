#include "ui/qt/download_window.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ui/dialog_view.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/program_icon.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/speed_slider_widget.h"
#include "ui/texts.h"

namespace {

constexpr char16_t kCaption[] = u"Downloader";
constexpr char16_t kMenuTitle[] = u"&Window";
constexpr char16_t kCloseItem[] = u"&Close";
constexpr int kTemplateWidth = 330;
constexpr int kTemplateHeight = 154;
constexpr int kStatusBottom = 123 + 24;

enum class Kind { Combo, RightLabel, Label, Button, Edit, GroupBox, StatusBox, Slider };

struct ControlTemplate {
  int id;
  Kind kind;
  const char16_t* text;
  int x, y, w, h;
  int names = 0;  // a label's or group box's control: what a screen reader calls it by
};

// The dialog's template: controls in creation order, which is also the tab order.
constexpr ControlTemplate kTemplate[] = {
    {kIdPortCombo, Kind::Combo, u"", 21, 18, 125, 93},
    {-1, Kind::RightLabel, u"Boot Loader Rev:", 13, 76, 57, 8, kIdBootLoaderRev},
    {-1, Kind::RightLabel, u"Firmware Rev:", 17, 86, 54, 8, kIdFirmwareRev},
    {-1, Kind::RightLabel, u"Flash ID:", 41, 98, 29, 8, kIdFlashId},
    {kIdSelectFile, Kind::Button, u"Select file to Download", 176, 19, 138, 14},
    {kIdGetInfo, Kind::Button, u"Get Printer Information", 15, 58, 134, 13},
    {kIdBootLoaderRev, Kind::Edit, u"", 74, 75, 76, 12},
    {kIdFirmwareRev, Kind::Edit, u"", 74, 86, 76, 12},
    {kIdFlashId, Kind::Edit, u"", 74, 97, 76, 12},
    {-1, Kind::GroupBox, u"Printer Information", 7, 45, 151, 71},
    {-1, Kind::GroupBox, u"Communications Port:", 7, 7, 151, 36, kIdPortCombo},
    {-1, Kind::GroupBox, u"Firmware Download", 165, 7, 158, 109},
    {kIdFilePath, Kind::Edit, u"", 175, 44, 138, 12},
    {-1, Kind::Label, u"Firmware Download File:", 176, 35, 81, 8, kIdFilePath},
    {kIdDownloadNow, Kind::Button, u"Download Now", 175, 62, 138, 29},
    {kIdStatus, Kind::StatusBox, u"", 7, 123, 316, 24},
    {kIdAbort, Kind::Button, u"Abort Download", 175, 94, 138, 15},
    {kIdSpeedSlider, Kind::Slider, u"", 91, 30, 54, 10},
    {kIdSpeedLabel, Kind::Label, u"Serial Performance:", 21, 32, 67, 9, kIdSpeedSlider},
};

// The combo box's height in the template is that of its dropped-down list; the closed box
// is as high as an edit.
constexpr int kComboFieldHeight = 12;
constexpr int kComboListHeight = 93;

// The template's status box holds two lines and a half, fewer than its longest texts take
// at the box's width: the busy message and the progress at 100 % (the hundred stars wrap)
// take three, the done text with a file path four or five. Beyond that a scroll bar shows.
constexpr int kStatusLines = 5;
constexpr int kStatusMargin = 1;

// A label's text as a name: without its mnemonic marks and its closing colon.
QString AccessibleName(const QString& labelText) {
  QString name;
  for (qsizetype i = 0; i < labelText.size(); ++i) {
    if (labelText[i] == QLatin1Char('&') && i + 1 < labelText.size()) ++i;
    name += labelText[i];
  }
  name = name.trimmed();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

QWidget* MakeControl(const ControlTemplate& t, QWidget* client, const DialogUnits& du) {
  const QString text = ToQString(t.text);
  QRect area = du.Rect(t.x, t.y, t.w, t.h);
  QWidget* widget = nullptr;
  switch (t.kind) {
    case Kind::Combo: {
      auto* combo = new QComboBox(client);
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->setCompleter(nullptr);
      combo->setMaxVisibleItems(std::max(1, (kComboListHeight - kComboFieldHeight) / 8));
      area.setHeight(std::max(du.Y(kComboFieldHeight), combo->sizeHint().height()));
      widget = combo;
      break;
    }
    case Kind::RightLabel:
    case Kind::Label: {
      auto* label = new QLabel(text, client);
      label->setAlignment((t.kind == Kind::RightLabel ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
      // A font wider than the template's must not cut a label short: it grows away from
      // its alignment edge.
      const int wanted = label->sizeHint().width();
      if (wanted > area.width()) {
        if (t.kind == Kind::RightLabel) area.setLeft(area.right() + 1 - wanted);
        else area.setWidth(wanted);
      }
      widget = label;
      break;
    }
    case Kind::Button: {
      auto* button = new QPushButton(text, client);
      // No default push button: Enter is the window's, see keyPressEvent.
      button->setAutoDefault(false);
      widget = button;
      break;
    }
    case Kind::Edit: {
      auto* edit = new QLineEdit(client);
      // The printer's answers are shown, not typed; only the file path takes typing.
      edit->setReadOnly(t.id != kIdFilePath);
      widget = edit;
      break;
    }
    case Kind::GroupBox:
      widget = new QGroupBox(text, client);
      // The title sits on the frame's top line, as the template's positions expect.
      widget->setStyleSheet(QStringLiteral(
          "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
          "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
          " padding: 0 2px; }"));
      break;
    case Kind::StatusBox: {
      auto* status = new QTextEdit(client);
      status->setReadOnly(true);
      status->setAcceptRichText(false);
      status->setLineWrapMode(QTextEdit::WidgetWidth);
      // A file path has no blanks to break at.
      status->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      status->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      status->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      status->setFrameStyle(QFrame::Panel | QFrame::Raised);
      status->setLineWidth(2);
      QTextOption centred = status->document()->defaultTextOption();
      centred.setAlignment(Qt::AlignHCenter);
      status->document()->setDefaultTextOption(centred);
      status->document()->setDocumentMargin(kStatusMargin);
      const int lines = kStatusLines * QFontMetrics(status->font()).lineSpacing();
      area.setHeight(std::max(area.height(), lines + 2 * (kStatusMargin + status->frameWidth()) + 1));
      widget = status;
      break;
    }
    case Kind::Slider: {
      auto* slider = new SpeedSliderWidget(client);
      slider->setTickPosition(QSlider::TicksBelow);
      slider->setTickInterval(1);
      // A page is a fifth of the range, as on the system's trackbar.
      slider->setSingleStep(1);
      slider->setPageStep(1);
      const int height = std::max(area.height(), slider->sizeHint().height());
      area.adjust(0, (area.height() - height) / 2, 0, (area.height() - height) / 2 + height - area.height());
      widget = slider;
      break;
    }
  }
  widget->setGeometry(area);
  if (t.id >= 0) widget->setObjectName(QString::number(t.id));
  return widget;
}

}  // namespace

DownloadWindow::DownloadWindow() {
  setWindowTitle(ToQString(kCaption));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);

  auto* client = new QWidget(this);
  const DialogUnits du(font());
  BuildControls(client);
  // A status box taller than the template's moves the window's bottom edge with it.
  const int belowStatus = du.Y(kTemplateHeight) - du.Y(kStatusBottom);
  const int height = std::max(du.Y(kTemplateHeight), StatusBox()->geometry().bottom() + 1 + belowStatus);
  client->setFixedSize(du.X(kTemplateWidth), height);
  BuildMenu();

  auto* bar = new QMenuBar(this);
  bar->addMenu(menu_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(bar);
  layout->addWidget(client);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The same menu on the window's background, where the system menu used to be one click away.
  client->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(client, &QWidget::customContextMenuRequested, this,
          [this, client](const QPoint& at) { menu_->popup(client->mapToGlobal(at)); });
}

void DownloadWindow::BuildControls(QWidget* client) {
  const DialogUnits du(font());
  std::vector<QWidget*> groups;
  std::vector<std::pair<QWidget*, int>> namers;
  for (const ControlTemplate& t : kTemplate) {
    QWidget* widget = MakeControl(t, client, du);
    if (t.kind == Kind::GroupBox) groups.push_back(widget);
    if (t.id >= 0) controls_[t.id] = widget;
    if (t.names != 0) namers.emplace_back(widget, t.names);
  }
  // A screen reader names a control after its label ("Boot Loader Rev, edit"), as the system's
  // dialog manager does with the label before it.
  for (const auto& [namer, id] : namers) {
    QWidget* named = controls_.at(id);
    if (auto* label = qobject_cast<QLabel*>(namer)) {
      label->setBuddy(named);
      named->setAccessibleName(AccessibleName(label->text()));
    } else if (auto* group = qobject_cast<QGroupBox*>(namer)) {
      named->setAccessibleName(AccessibleName(group->title()));
    }
  }
  // Group boxes are drawn behind the controls they frame and take none of their clicks.
  for (QWidget* group : groups) group->lower();
}

void DownloadWindow::BuildMenu() {
  menu_ = new QMenu(ToQString(kMenuTitle), this);
  QAction* close = menu_->addAction(ToQString(kCloseItem));
  connect(close, &QAction::triggered, this, &QWidget::close);
  menu_->addSeparator();
  menuItems_[kMenuAbout] = menu_->addAction(ToQString(kAboutMenuText));
  menu_->addSeparator();
  menuItems_[kMenuNoMessages] = menu_->addAction(ToQString(kNoMessagesMenuText));
  menuItems_[kMenuXonXoff] = menu_->addAction(ToQString(kXonXoffMenuText));
  menuItems_[kMenuNoMessages]->setCheckable(true);
  menuItems_[kMenuXonXoff]->setCheckable(true);
  for (auto& [id, action] : menuItems_) action->setData(id);
}

QWidget* DownloadWindow::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

QComboBox* DownloadWindow::PortCombo() const { return static_cast<QComboBox*>(Control(kIdPortCombo)); }
SpeedSliderWidget* DownloadWindow::SpeedSlider() const {
  return static_cast<SpeedSliderWidget*>(Control(kIdSpeedSlider));
}
QTextEdit* DownloadWindow::StatusBox() const { return static_cast<QTextEdit*>(Control(kIdStatus)); }

QAction* DownloadWindow::MenuItem(int id) const {
  const auto it = menuItems_.find(id);
  return it == menuItems_.end() ? nullptr : it->second;
}

void DownloadWindow::closeEvent(QCloseEvent* event) {
  if (closeRequest_ && !closeRequest_()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void DownloadWindow::keyPressEvent(QKeyEvent* event) {
  // Enter and Esc end the dialog as OK and Cancel do, without keeping the typed file path.
  // During a download they are refused as the close request is: the transfer would go on
  // with no window to show it or to abort it. Enter on a focused button presses it.
  if (event->matches(QKeySequence::Cancel)) {
    if (!RefusedWhileBusy()) reject();
    return;
  }
  const bool plain = event->modifiers() == Qt::NoModifier ||
                     (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      if (button->isEnabled()) button->click();
      return;
    }
    if (!RefusedWhileBusy()) accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool DownloadWindow::RefusedWhileBusy() { return busyRefusal_ && busyRefusal_(); }
