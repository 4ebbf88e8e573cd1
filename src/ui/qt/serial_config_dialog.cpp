/*
 * Runs the Qt serial port settings dialog over one configuration record. The record is decoded
 * into SerialFields, a form of five combo boxes shows them, and on OK the form's choices, laid
 * over the fields first read, are encoded back into the record. Restore Defaults refills only the
 * form, from the default configuration record, so the record itself changes only on OK. Widgets
 * are created with new and pass to the dialog once the layouts are installed on it.
 */
#include "ui/qt/serial_config_dialog.h"

#include <algorithm>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "comm/comm_config.h"
#include "ui/qt/program_icon.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/serial_fields.h"

namespace {

// The speeds offered in the drop-down; the editable field also takes any other whole number from 1
// to kMaxSpeed.
constexpr int kSpeeds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
constexpr int kMaxSpeed = 4000000;

// Adds a labelled, non-editable combo box; the item index is the value stored, so the item order
// must follow the SerialFields encoding.
QComboBox* AddChoice(QFormLayout* form, const QString& label, const char* name, const QStringList& items) {
  auto* combo = new QComboBox;
  combo->setObjectName(QLatin1String(name));
  combo->addItems(items);
  form->addRow(label, combo);
  return combo;
}

class SerialConfigForm {
 public:
  explicit SerialConfigForm(QDialog& dialog) {
    auto* form = new QFormLayout;
    speed_ = new QComboBox;
    speed_->setObjectName(QStringLiteral("baud"));
    speed_->setEditable(true);
    speed_->setInsertPolicy(QComboBox::NoInsert);
    // The validator refuses typing outside 1..kMaxSpeed, and NoInsert keeps typed speeds out of
    // the list.
    speed_->setValidator(new QIntValidator(1, kMaxSpeed, speed_));
    for (int speed : kSpeeds) speed_->addItem(QString::number(speed));
    form->addRow(QStringLiteral("&Bits per second:"), speed_);
    dataBits_ = AddChoice(form, QStringLiteral("&Data bits:"), "dataBits", {"5", "6", "7", "8"});
    parity_ = AddChoice(form, QStringLiteral("&Parity:"), "parity", {"None", "Odd", "Even", "Mark", "Space"});
    stopBits_ = AddChoice(form, QStringLiteral("&Stop bits:"), "stopBits", {"1", "1.5", "2"});
    flow_ = AddChoice(form, QStringLiteral("&Flow control:"), "flow", {"Xon / Xoff", "Hardware", "None"});

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                         QDialogButtonBox::RestoreDefaults);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The lambda holds this, so the form must live as long as the dialog's event loop;
    // RunSerialConfigDialog keeps both on its stack.
    QObject::connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, &dialog,
                     [this] { Show(ReadSerialFields(commconfig::DefaultCommConfig())); });

    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }

  // Values out of range are shown clamped: 4 data bits shows as index 0 ("5"), 9 as index 3 ("8"),
  // parity 7 as "Space", stop bits 5 as "2".
  void Show(const SerialFields& fields) {
    speed_->setEditText(QString::number(fields.baud));
    dataBits_->setCurrentIndex(static_cast<int>(std::clamp<uint32_t>(fields.dataBits, 5, 8) - 5));
    parity_->setCurrentIndex(static_cast<int>(std::min<uint32_t>(fields.parity, 4)));
    stopBits_->setCurrentIndex(static_cast<int>(std::min<uint32_t>(fields.stopBits, 2)));
    // FlowControl's order XonXoff, Hardware, None matches the items, so the enum value is the
    // index.
    flow_->setCurrentIndex(static_cast<int>(fields.flow));
  }

  // Starts from the fields first read, so an unreadable speed (for example an empty edit) keeps
  // the old baud; the other four come from the combos, so a clamped value such as 9 data bits is
  // written back as 8.
  SerialFields Chosen(const SerialFields& before) const {
    SerialFields fields = before;
    bool ok = false;
    const int speed = speed_->currentText().trimmed().toInt(&ok);
    if (ok && speed > 0) fields.baud = static_cast<uint32_t>(speed);
    fields.dataBits = static_cast<uint32_t>(dataBits_->currentIndex() + 5);
    fields.parity = static_cast<uint32_t>(parity_->currentIndex());
    fields.stopBits = static_cast<uint32_t>(stopBits_->currentIndex());
    fields.flow = static_cast<FlowControl>(flow_->currentIndex());
    return fields;
  }

 private:
  QComboBox* speed_;
  QComboBox* dataBits_;
  QComboBox* parity_;
  QComboBox* stopBits_;
  QComboBox* flow_;
};

}  // namespace

bool RunSerialConfigDialog(QWidget* parent, const Text& device, CommConfigBytes& record) {
  QDialog dialog(parent);
  dialog.setWindowTitle(ToQString(device) + QStringLiteral(" Port Settings"));
  dialog.setWindowIcon(ProgramIcon());
  SerialConfigForm form(dialog);
  // Kept so that Chosen can fall back on it for the speed.
  const SerialFields before = ReadSerialFields(record);
  form.Show(before);
  if (dialog.exec() != QDialog::Accepted) return false;
  WriteSerialFields(form.Chosen(before), record);
  return true;
}
