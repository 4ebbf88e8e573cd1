#include "ui/qt/about_box.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/qt/dialog_units.h"
#include "ui/qt/program_icon.h"
#include "ui/qt/qt_text.h"

namespace {

constexpr char16_t kAboutCaption[] = u"About Download";
constexpr char16_t kNoticeLine[] = u"For printers waiting in Download Mode.";

}  // namespace

void RunAboutBox(QWidget* parent, const Text& versionLine, const Text& helpText) {
  QDialog box(parent);
  box.setWindowTitle(ToQString(kAboutCaption));
  box.setWindowIcon(ProgramIcon());
  const DialogUnits du(box.font());
  box.setFixedSize(du.Size(371, 191));

  // Controls in the order of the box's template, which is also the tab order.
  auto* icon = new QLabel(&box);
  icon->setPixmap(ProgramIconPixmap(32));
  icon->setGeometry(QRect(du.Rect(11, 17, 0, 0).topLeft(), QSize(32, 32)));

  auto* notice = new QLabel(ToQString(kNoticeLine), &box);
  notice->setGeometry(du.Rect(40, 30, 170, 8));

  auto* ok = new QPushButton(QStringLiteral("OK"), &box);
  ok->setObjectName(QStringLiteral("1"));
  ok->setGeometry(du.Rect(332, 7, 32, 14));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);

  auto* help = new QPlainTextEdit(&box);
  help->setObjectName(QString::number(kIdAboutHelp));
  help->setReadOnly(true);
  help->setLineWrapMode(QPlainTextEdit::NoWrap);
  help->setPlainText(WithLineFeeds(helpText));
  help->setGeometry(du.Rect(7, 51, 357, 133));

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
