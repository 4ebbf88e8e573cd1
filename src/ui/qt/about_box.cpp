#include "ui/qt/about_box.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "ui/qt/dialog_units.h"
#include "ui/qt/program_icon.h"
#include "ui/qt/qt_text.h"

namespace {

constexpr char16_t kAboutCaption[] = u"About Download";
constexpr char16_t kNoticeLine[] = u"For printers waiting in Download Mode.";
constexpr int kTemplateWidth = 371;
constexpr int kTemplateHeight = 191;

// What the box may take of the screen, its window frame (as the owner's) left out.
QSize AvailableSize(const QWidget* owner) {
  const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  const QSize frame = owner ? owner->frameGeometry().size() - owner->size() : QSize(0, 0);
  return screen->availableGeometry().size() - frame;
}

}  // namespace

void RunAboutBox(QWidget* parent, const Text& versionLine, const Text& helpText) {
  QDialog box(parent);
  box.setWindowTitle(ToQString(kAboutCaption));
  box.setWindowIcon(ProgramIcon());
  const DialogUnits du(box.font());
  // The template's size in a font larger than the template's may not fit the screen (at a
  // scale factor of 2 on a 1280-pixel screen it does not): the help text gives up the
  // difference, as it scrolls anyway, and the OK button keeps to the right edge.
  const QSize wanted = du.Size(kTemplateWidth, kTemplateHeight);
  const QSize size = wanted.boundedTo(AvailableSize(parent));
  const QSize cut = wanted - size;
  box.setFixedSize(size);

  // Controls in the order of the box's template, which is also the tab order.
  auto* icon = new QLabel(&box);
  icon->setPixmap(ProgramIconPixmap(32));
  icon->setGeometry(QRect(du.Rect(11, 17, 0, 0).topLeft(), QSize(32, 32)));

  auto* notice = new QLabel(ToQString(kNoticeLine), &box);
  notice->setGeometry(du.Rect(40, 30, 170, 8));

  auto* ok = new QPushButton(QStringLiteral("OK"), &box);
  ok->setObjectName(QStringLiteral("1"));
  ok->setGeometry(du.Rect(332, 7, 32, 14).translated(-cut.width(), 0));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);

  auto* help = new QPlainTextEdit(&box);
  help->setObjectName(QString::number(kIdAboutHelp));
  help->setReadOnly(true);
  help->setLineWrapMode(QPlainTextEdit::NoWrap);
  help->setPlainText(WithLineFeeds(helpText));
  help->setGeometry(du.Rect(7, 51, 357, 133).adjusted(0, 0, -cut.width(), -cut.height()));

  auto* version = new QLineEdit(&box);
  version->setObjectName(QString::number(kIdAboutVersion));
  version->setReadOnly(true);
  version->setFrame(false);
  QPalette onDialog = version->palette();
  onDialog.setColor(QPalette::Base, onDialog.color(QPalette::Window));
  version->setPalette(onDialog);
  version->setText(ToQString(versionLine));
  version->setCursorPosition(0);
  version->setGeometry(du.Rect(42, 15, 158, 12));

  ok->setFocus();
  box.exec();
}
