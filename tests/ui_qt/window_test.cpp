// The main window over a real dialog object: its controls, the port selector, the speed
// slider, the window menu, closing, and how it looks.
#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimerEvent>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <set>

#include "protocol/protocol_texts.h"
#include "protocol/transfer_plan.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/qt_text.h"
#include "ui/texts.h"
#include "window_fixture.h"

namespace {

// Reuses WindowFixture unchanged: each test gets its own dialog object, fake port directory and
// answered message boxes.
class Window : public WindowFixture {};

TEST_F(Window, HasTheTemplatesControlsTextsAndTabOrder) {
  Open();
  DownloadWindow& window = view.Window();
  EXPECT_EQ(window.windowTitle(), "Downloader");

  const struct {
    int id;
    const char* kind;
    QString text;
  } controls[] = {
      {kIdPortCombo, "QComboBox", ""},
      {kIdSelectFile, "QPushButton", "Select file to Download"},
      {kIdGetInfo, "QPushButton", "Get Printer Information"},
      {kIdBootLoaderRev, "QLineEdit", ""},
      {kIdFirmwareRev, "QLineEdit", ""},
      {kIdFlashId, "QLineEdit", ""},
      {kIdFilePath, "QLineEdit", ""},
      {kIdDownloadNow, "QPushButton", "Download Now"},
      {kIdStatus, "QTextEdit", ""},
      {kIdAbort, "QPushButton", "Abort Download"},
      {kIdSpeedSlider, "QSlider", ""},
      {kIdSpeedLabel, "QLabel", "Serial Performance:"},
  };
  // Each control is found by id and its class is checked with inherits(), so subclasses pass. Its
  // text is read through the view, as the dialog logic reads it.
  for (const auto& c : controls) {
    QWidget* widget = view.Control(c.id);
    ASSERT_NE(widget, nullptr) << c.id;
    EXPECT_TRUE(widget->inherits(c.kind)) << c.id << " is a " << widget->metaObject()->className();
    EXPECT_EQ(ToQString(view.GetControlText(c.id)), c.text) << c.id;
  }
  // The path field accepts typing, and the port box is editable so that a port missing from the
  // list can still be shown (see the stored-port test).
  EXPECT_FALSE(Control<QLineEdit>(kIdFilePath)->isReadOnly());
  EXPECT_TRUE(Control<QComboBox>(kIdPortCombo)->isEditable());

  std::set<QString> labels, groups;
  // Label texts and group titles are gathered into sets, so neither their order nor repeats
  // matter.
  for (auto* label : window.findChildren<QLabel*>()) labels.insert(label->text());
  for (auto* group : window.findChildren<QGroupBox*>()) groups.insert(group->title());
  EXPECT_EQ(labels, (std::set<QString>{"Boot Loader Rev:", "Firmware Rev:", "Flash ID:", "Firmware Download File:",
                                       "Serial Performance:"}));
  EXPECT_EQ(groups, (std::set<QString>{"Printer Information", "Communications Port:", "Firmware Download"}));
  // No OK or Cancel, and no default button.
  const auto buttons = window.findChildren<QPushButton*>();
  // Exactly four push buttons: select file, get information, download now and abort.
  EXPECT_EQ(buttons.size(), 4);
  // No button takes Enter on behalf of other controls; what Enter does is checked in the closing
  // test.
  for (auto* button : buttons) EXPECT_FALSE(button->isDefault() || button->autoDefault());

  // Tab order follows the template.
  std::vector<int> order;
  QWidget* at = view.Control(kIdPortCombo);
  // Walks the focus chain from the port box until 11 ids are collected. The 100-step cap ends the
  // loop if the chain never yields 11.
  for (int steps = 0; steps < 100 && order.size() < 11; ++steps, at = at->nextInFocusChain()) {
    bool ok = false;
    // Only widgets whose object name is a number are controls; labels and inner widgets without
    // tab focus are skipped.
    const int id = at->objectName().toInt(&ok);
    if (ok && (at->focusPolicy() & Qt::TabFocus)) order.push_back(id);
  }
  EXPECT_EQ(order, (std::vector<int>{kIdPortCombo, kIdSelectFile, kIdGetInfo, kIdBootLoaderRev, kIdFirmwareRev,
                                     kIdFlashId, kIdFilePath, kIdDownloadNow, kIdStatus, kIdAbort, kIdSpeedSlider}));
}

TEST_F(Window, PortSelectorListsEachPortOnceSortedAndTheUsersChoiceBecomesThePort) {
  // The list holds "com1:" beside "COM1:" and a "file:" entry, to test merging and dropping.
  directory.spooler = {u"LPT1:", u"COM10:", u"file:", u"COM1:", u"USB001", u"com1:"};
  // The stored name lacks the colon, yet "COM1:" is still the one selected.
  Open([](SettingsStore& s) { s.SetPortName(u"COM1"); });
  auto* combo = Control<QComboBox>(kIdPortCombo);
  std::vector<QString> items;
  for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i));
  // "file:" is dropped and "com1:" is merged into "COM1:". Sorting is by character, so "COM10:"
  // comes before "COM1:" because '0' sorts below ':'.
  EXPECT_EQ(items, (std::vector<QString>{"COM10:", "COM1:", "LPT1:", "USB001"}));
  EXPECT_EQ(combo->currentText(), "COM1:");
  EXPECT_TRUE(view.Control(kIdSpeedSlider)->isEnabled());

  // Arrow keys in the selector change the selection as the user sees it.
  const struct {
    Qt::Key key;
    const char16_t* port;
    bool serial;
  } moves[] = {
      {Qt::Key_Down, u"LPT1:", false},
      {Qt::Key_Down, u"USB001", false},
      {Qt::Key_Up, u"LPT1:", false},
      {Qt::Key_Up, u"COM1:", true},
      {Qt::Key_Up, u"COM10:", true},
  };
  // Each key moves one item from the current one. The stored port follows at once, and the speed
  // slider and its label are enabled only while a COM port is chosen.
  for (const auto& move : moves) {
    QTest::keyClick(combo, move.key);
    EXPECT_EQ(dialog->settings.GetPortName(), move.port);
    EXPECT_EQ(view.Control(kIdSpeedSlider)->isEnabled(), move.serial) << ToUtf8(move.port);
    EXPECT_EQ(view.Control(kIdSpeedLabel)->isEnabled(), move.serial) << ToUtf8(move.port);
  }
  // Typing into the field is not a selection.
  combo->lineEdit()->selectAll();
  // Typed text replaces the field's contents. The stored port stays the last one selected, and the
  // text is not added as a list item.
  QTest::keyClicks(combo, "USB");
  EXPECT_EQ(combo->currentText(), "USB");
  EXPECT_EQ(dialog->settings.GetPortName(), u"COM10:");
  EXPECT_EQ(combo->count(), 4);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Window, AStoredPortMissingFromTheListStaysInTheField) {
  directory.spooler = {u"COM1:", u"LPT1:"};
  Open([](SettingsStore& s) { s.SetPortName(u"127.0.0.1:9100"); });
  // A stored port not in the list stays as text in the editable field. The list is not extended,
  // and the slider stays disabled because the port is not a COM port.
  EXPECT_EQ(Control<QComboBox>(kIdPortCombo)->currentText(), "127.0.0.1:9100");
  EXPECT_EQ(Control<QComboBox>(kIdPortCombo)->count(), 2);
  EXPECT_FALSE(view.Control(kIdSpeedSlider)->isEnabled());
}

// Where on the slider the thumb of a position is drawn.
QPoint ThumbCentre(QSlider* slider, int position) {
  // Builds the style option the slider would paint with, but for `position`, so the handle
  // rectangle the style returns is where the thumb would be at that value whatever the current
  // value is.
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = position;
  option.sliderValue = position;
  option.tickPosition = slider->tickPosition();
  option.tickInterval = slider->tickInterval();
  return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

void Wheel(QSlider* slider, int delta) {
  // One vertical wheel event at the slider's centre; a delta of 120 is one standard wheel notch.
  // sendEvent delivers it before returning.
  const QPointF at = slider->rect().center();
  QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(slider, &wheel);
}

TEST_F(Window, EveryMoveOfTheSpeedSliderReachesTheSpeedRule) {
  directory.spooler = {u"COM1:"};
  Open([](SettingsStore& s) { s.SetPortName(u"COM1:"); });
  auto* slider = Control<QSlider>(kIdSpeedSlider);
  EXPECT_EQ(slider->minimum(), 0);
  // The range runs from 0 to 5 and starts at 3.
  EXPECT_EQ(slider->maximum(), 5);
  EXPECT_EQ(slider->value(), 3);
  EXPECT_NE(slider->tickPosition(), QSlider::NoTicks);

  // Each factory returns an action that a row runs later, so the table can hold keys, drags,
  // clicks and wheel turns alike.
  const auto key = [slider](Qt::Key k) { return [slider, k] { QTest::keyClick(slider, k); }; };
  const auto drag = [slider](int from, int to) {
    return [slider, from, to] {
      QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, ThumbCentre(slider, from));
      QTest::mouseMove(slider, ThumbCentre(slider, to));
      QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, ThumbCentre(slider, to));
    };
  };
  const auto click = [slider](Qt::MouseButton button, int at) {
    return [slider, button, at] { QTest::mouseClick(slider, button, Qt::NoModifier, ThumbCentre(slider, at)); };
  };
  const auto wheel = [slider](int delta) { return [slider, delta] { Wheel(slider, delta); }; };
  const struct {
    const char* name;
    int from;
    std::function<void()> move;
    std::deque<int> answers;
    int position;  // where the thumb ends, and the stored speed with it
    // Per the rows, every move ending at 3 or above asks the question, even 4 down to 3. Every No
    // leaves the thumb and the stored speed at 2, e.g. 4 to 5 by the wheel, then No, ends at 2.
    bool asked;
  } rows[] = {
      // The keys as on the system's trackbar: Right, Down and PageDown to the right.
      {"right arrow to 2", 1, key(Qt::Key_Right), {}, 2, false},
      {"right arrow to 4, No", 3, key(Qt::Key_Right), {kIdNo}, 2, true},
      {"up arrow to 3, Yes", 4, key(Qt::Key_Up), {kIdYes}, 3, true},
      {"left arrow to 0", 1, key(Qt::Key_Left), {}, 0, false},
      {"down arrow to 4, Yes", 3, key(Qt::Key_Down), {kIdYes}, 4, true},
      {"down arrow to 2", 1, key(Qt::Key_Down), {}, 2, false},
      {"page up to 3, Yes", 4, key(Qt::Key_PageUp), {kIdYes}, 3, true},
      {"page up to 1", 2, key(Qt::Key_PageUp), {}, 1, false},
      {"page down to 1", 0, key(Qt::Key_PageDown), {}, 1, false},
      {"page down to 5, No", 4, key(Qt::Key_PageDown), {kIdNo}, 2, true},
      {"home to 0", 4, key(Qt::Key_Home), {}, 0, false},
      {"end to 5, Yes", 1, key(Qt::Key_End), {kIdYes}, 5, true},
      {"end to 5, No", 1, key(Qt::Key_End), {kIdNo}, 2, true},
      {"wheel up to 2", 1, wheel(120), {}, 2, false},
      {"wheel down to 0", 1, wheel(-120), {}, 0, false},
      {"wheel up to 5, No", 4, wheel(120), {kIdNo}, 2, true},
      {"thumb dragged to 0", 2, drag(2, 0), {}, 0, false},
      {"thumb dragged to 4, Yes", 1, drag(1, 4), {kIdYes}, 4, true},
      {"thumb dragged to 5, No", 2, drag(2, 5), {kIdNo}, 2, true},
      {"left click on the groove right of the thumb", 0, click(Qt::LeftButton, 5), {}, 1, false},
      {"left click on the groove left of the thumb", 2, click(Qt::LeftButton, 0), {}, 1, false},
      {"middle click on the groove at 0", 2, click(Qt::MiddleButton, 0), {}, 0, false},
      {"middle click on the groove at 5, No", 1, click(Qt::MiddleButton, 5), {kIdNo}, 2, true},
  };
  for (const auto& row : rows) {
    // Slider, stored speed, status, boxes and queued answers are all reset, so each row stands
    // alone. The slider needs focus to receive the key rows.
    view.SetSliderPos(row.from);
    dialog->settings.SetSpeedIndex(row.from);
    view.SetControlText(kIdStatus, u"");
    boxes.clear();
    answers = row.answers;
    slider->setFocus();
    row.move();
    // No drag may be left in progress after the release or after the question.
    EXPECT_FALSE(slider->isSliderDown()) << row.name;
    EXPECT_EQ(slider->value(), row.position) << row.name;
    EXPECT_EQ(dialog->settings.GetSpeedIndex(), slider->value()) << row.name;
    // The status shows the speed text for the final position, e.g. kSpeedTexts[2] after a No.
    EXPECT_EQ(Status(), kSpeedTexts[row.position]) << row.name;
    ASSERT_EQ(boxes.size(), row.asked ? 1u : 0u) << row.name;
    if (row.asked) {
      EXPECT_EQ(boxes[0].text, kHighSpeedQuestion) << row.name;
      EXPECT_EQ(boxes[0].caption, u"Warning") << row.name;
      EXPECT_EQ(boxes[0].buttons, MessageButtons::YesNo) << row.name;
    }
  }
}

// Time passing while the mouse button is held: every timer the slider runs (its repeat of a
// click on the track) fires once.
void FireTimers(QObject* object) {
  // Sending a QTimerEvent for each registered timer fires it once at once, without waiting for
  // real time.
  for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(object)) {
    QTimerEvent tick(timer.timerId);
    QCoreApplication::sendEvent(object, &tick);
  }
}

TEST_F(Window, OnePressOnTheSliderAsksOnceHoweverLongItIsHeld) {
  directory.spooler = {u"COM1:"};
  Open([](SettingsStore& s) { s.SetPortName(u"COM1:"); });
  auto* slider = Control<QSlider>(kIdSpeedSlider);
  const auto at = [slider](int position) { return ThumbCentre(slider, position); };
  // A point at the slider's right edge, level with the thumb, lying past the centre of position 5.
  const QPoint beyondRightEnd(slider->width() - 1, at(5).y());
  const struct {
    const char* name;
    int from;
    QPoint press;
    std::vector<QPoint> moves;  // with the button held
    int answer;
    int position;
  } rows[] = {
      {"track right of the thumb, No", 2, at(5), {}, kIdNo, 2},
      {"track right of the thumb, Yes", 2, at(5), {}, kIdYes, 3},
      {"track left of the thumb, No", 5, at(0), {}, kIdNo, 2},
      {"thumb dragged on past the question, No", 0, at(0), {at(3), at(4), beyondRightEnd}, kIdNo, 2},
      {"thumb dragged on past the question, Yes", 2, at(2), {at(3), at(5)}, kIdYes, 3},
  };
  for (const auto& row : rows) {
    view.SetSliderPos(row.from);
    dialog->settings.SetSpeedIndex(row.from);
    boxes.clear();
    // Three answers are queued, so a repeated question would still be answered and then caught by
    // the count of boxes below.
    answers = {row.answer, row.answer, row.answer};
    // A box's own event loop runs the slider's timers while it is open.
    whileBoxOpen = [slider] { FireTimers(slider); };
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, row.press);
    for (const QPoint& move : row.moves) {
      QTest::mouseMove(slider, move);
      FireTimers(slider);
    }
    // Three more ticks stand for holding the button down after the last move.
    for (int tick = 0; tick < 3; ++tick) FireTimers(slider);
    // After the question, the slider has stopped its repeat timer and let go of the thumb while
    // the button is still held, so holding cannot ask again. For example, pressing right of the
    // thumb from 2 with Yes stops at 3, not 5.
    EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(slider).isEmpty()) << row.name;
    EXPECT_FALSE(slider->isSliderDown()) << row.name;
    // Released where the press or the last move was.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, row.moves.empty() ? row.press : row.moves.back());
    whileBoxOpen = nullptr;
    EXPECT_EQ(boxes.size(), 1u) << row.name;
    EXPECT_EQ(slider->value(), row.position) << row.name;
    EXPECT_EQ(dialog->settings.GetSpeedIndex(), row.position) << row.name;
    EXPECT_EQ(Status(), kSpeedTexts[row.position]) << row.name;
  }
}

TEST_F(Window, ControlsAreNamedAfterTheirLabels) {
  Open();
  const struct {
    int id;
    const char* name;
  } rows[] = {
      {kIdPortCombo, "Communications Port"}, {kIdBootLoaderRev, "Boot Loader Rev"},
      {kIdFirmwareRev, "Firmware Rev"},      {kIdFlashId, "Flash ID"},
      {kIdFilePath, "Firmware Download File"}, {kIdSpeedSlider, "Serial Performance"},
      {kIdDownloadNow, "Download Now"},
  };
  for (const auto& row : rows) {
    // The accessible name comes from the control's label, or from its own text for the Download
    // Now button.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view.Control(row.id));
    ASSERT_NE(accessible, nullptr) << row.name;
    EXPECT_EQ(accessible->text(QAccessible::Name), row.name);
  }
  // The label's mnemonic, when it has one, leads to the control it names.
  for (auto* label : view.Window().findChildren<QLabel*>()) EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
}

TEST_F(Window, MenuTogglesNoMessagesAndXonXoff) {
  Open([](SettingsStore& s) {
    s.SetNoMessages(2);
    s.SetXonXoff(0);
  });
  QStringList texts;
  // Separators are shown as "-", so the menu's whole layout is compared as one list.
  for (QAction* action : view.Window().WindowMenu()->actions()) texts << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(texts, (QStringList{"&Close", "-", "&About Download...", "-", "No Messages", "XOn/XOff (serial)"}));

  QAction* noMessages = view.MenuItem(kMenuNoMessages);
  QAction* xonXoff = view.MenuItem(kMenuXonXoff);
  // A stored value of 2 shows as checked. Turning the item off stores 0 and turning it back on
  // stores 1, not 2.
  EXPECT_TRUE(noMessages->isChecked());
  EXPECT_FALSE(xonXoff->isChecked());

  noMessages->trigger();
  EXPECT_FALSE(noMessages->isChecked());
  EXPECT_EQ(dialog->settings.GetNoMessages(), 0);
  dialog->ShowMessage(u"shown");
  EXPECT_EQ(boxes.size(), 1u);

  noMessages->trigger();
  EXPECT_TRUE(noMessages->isChecked());
  EXPECT_EQ(dialog->settings.GetNoMessages(), 1);
  // The global copy follows the setting.
  EXPECT_EQ(NoMessagesCopy, 1);
  dialog->ShowMessage(u"not shown");
  dialog->ShowPortMessage(u"not shown either");
  EXPECT_EQ(boxes.size(), 1u);
  // With messages off neither call shows a box. The status holds ShowMessage's text, so
  // ShowPortMessage left the status as it was.
  EXPECT_EQ(Status(), u"not shown");

  xonXoff->trigger();
  EXPECT_TRUE(xonXoff->isChecked());
  EXPECT_EQ(dialog->settings.GetXonXoff(), 1);
  xonXoff->trigger();
  EXPECT_FALSE(xonXoff->isChecked());
  EXPECT_EQ(dialog->settings.GetXonXoff(), 0);
}

TEST_F(Window, ClosingKeepsTheTypedPathAndEnterOrEscEndWithoutItAllRefusedWhileBusy) {
  Open([](SettingsStore& s) { s.SetFilePath(u"/srv/fw/old.bot"); });
  DownloadWindow& window = view.Window();
  auto* path = Control<QLineEdit>(kIdFilePath);
  EXPECT_EQ(path->text(), "/srv/fw/old.bot");
  // The loaded path opens with the cursor at its end.
  EXPECT_EQ(path->cursorPosition(), path->text().size());

  // Types a new path, so each row can tell whether the typed text was stored on ending.
  const auto typeNewPath = [path] {
    path->setFocus();
    path->clear();
    QTest::keyClicks(path, "/srv/fw/new.bot");
  };
  const struct {
    const char* name;
    int32_t busy;
    std::function<void()> end;
    bool closed;
    const char16_t* stored;
  } rows[] = {
      {"close box", 0, [&window] { window.close(); }, true, u"/srv/fw/new.bot"},
      {"menu's Close", 0, [&view = view] { view.Window().WindowMenu()->actions()[0]->trigger(); }, true,
       u"/srv/fw/new.bot"},
      {"close box while busy", 1, [&window] { window.close(); }, false, u"/srv/fw/old.bot"},
      {"Esc", 0, [&window] { QTest::keyClick(&window, Qt::Key_Escape); }, true, u"/srv/fw/old.bot"},
      {"Enter in the path", 0, [path] { QTest::keyClick(path, Qt::Key_Return); }, true, u"/srv/fw/old.bot"},
      // A download would go on with no window to show it or to abort it.
      {"Esc while busy", 1, [&window] { QTest::keyClick(&window, Qt::Key_Escape); }, false, u"/srv/fw/old.bot"},
      {"Esc in the path while busy", 1, [path] { QTest::keyClick(path, Qt::Key_Escape); }, false,
       u"/srv/fw/old.bot"},
      {"Enter in the path while busy", 1, [path] { QTest::keyClick(path, Qt::Key_Return); }, false,
       u"/srv/fw/old.bot"},
      {"keypad Enter while busy", 1, [&window] { QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier); },
       false, u"/srv/fw/old.bot"},
  };
  for (const auto& row : rows) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << row.name;
    // The window is shown and the stored path reset each time, because the previous row may have
    // closed the window or stored the typed path.
    dialog->settings.SetFilePath(u"/srv/fw/old.bot");
    typeNewPath();
    boxes.clear();
    // Busy is raised only around the ending action and cleared before the checks, so the next
    // row's show and typing run idle.
    dialog->Busy = row.busy;
    row.end();
    dialog->Busy = 0;
    EXPECT_EQ(window.isVisible(), !row.closed) << row.name;
    EXPECT_EQ(dialog->settings.GetFilePath(), row.stored) << row.name;
    // A refused end shows exactly one busy box; a closed window shows none.
    ASSERT_EQ(boxes.size(), row.busy && !row.closed ? 1u : 0u) << row.name;
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].text, kBusyText) << row.name;
    }
  }

  // Enter on a focused button presses it and leaves the window open.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* abort = Control<QPushButton>(kIdAbort);
  abort->setFocus();
  // Return on the focused Abort button presses it, setting AbortRequested, and the window stays
  // open.
  QTest::keyClick(abort, Qt::Key_Return);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(dialog->AbortRequested, 1);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  // Counts the paint events seen so far.
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false lets the paint still reach the viewport.
    return false;
  }
};

TEST_F(Window, StatusTextIsPaintedAtOnceWhileTheThreadStaysBusy) {
  Open();
  // Flushes the paints pending from opening, so the count starts from the status calls.
  QApplication::processEvents();
  PaintCounter counter;
  // QTextEdit paints in its viewport, so the filter goes there and not on the box.
  Control<QTextEdit>(kIdStatus)->viewport()->installEventFilter(&counter);
  // No event is handled between these calls, as during a job that keeps the thread.
  dialog->SetStatus(u"Communicating with Printer");
  // One paint per call shows that the status is repainted inside the call, not queued for an event
  // loop that is not running.
  EXPECT_EQ(counter.paints, 1);
  dialog->SetStatusVerbatim(u"Flash Update In Progress, 20% Complete \r\n********************");
  EXPECT_EQ(counter.paints, 2);
}

TEST_F(Window, StatusBoxShowsLineBreaksOnlyWhereTheTextKeepsThem) {
  Open();
  auto* status = Control<QTextEdit>(kIdStatus);
  dialog->SetStatus(u"one\n\ntwo");
  // Each line feed becomes one space, so "one\n\ntwo" shows as "one  two" with two spaces.
  EXPECT_EQ(Status(), u"one  two");
  EXPECT_EQ(status->toPlainText(), "one  two");
  dialog->SetStatusVerbatim(u"Flash Update In Progress, 20% Complete \r\n********************");
  // The verbatim text keeps its break, and the "\r\n" appears as a single line feed in the plain
  // text.
  EXPECT_EQ(status->toPlainText(), "Flash Update In Progress, 20% Complete \n********************");
  EXPECT_EQ(status->document()->defaultTextOption().alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  EXPECT_TRUE(status->isReadOnly());
}

// The rectangle a text takes in the status box: laid out in the box's font and width and
// wrapped as the box wraps it (at blanks, a word too long for a line anywhere), each line as
// high as the font's line spacing.
QRect RenderedBounds(const QTextEdit& box, const QString& text, int width) {
  // Every line is as high as the font's line spacing, whatever it holds.
  const QFontMetrics metrics(box.font());
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  QRect bounds;
  int top = 0;
  // Each line feed starts a new paragraph, as the box keeps verbatim breaks.
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, box.font());
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // The used width is rounded up and the line is centred. With a width of 300 and 101 pixels
      // used, the line starts at 99.
      const int used = static_cast<int>(std::ceil(line.naturalTextWidth()));
      // The width is at least 1 because a zero-width rectangle is null, and |= ignores null
      // rectangles, which would drop blank lines from the bounds.
      bounds |= QRect((width - used) / 2, top, std::max(used, 1), metrics.lineSpacing());
      top += metrics.lineSpacing();
    }
    layout.endLayout();
  }
  return bounds;
}

// Also run with QT_SCALE_FACTOR=2 (see CMakeLists.txt).
TEST_F(Window, EveryStatusTextFitsTheStatusBox) {
  Open();
  auto* status = Control<QTextEdit>(kIdStatus);
  // The document margin is removed from all four sides of the viewport.
  const int margin = static_cast<int>(status->document()->documentMargin());
  const QRect contents = status->viewport()->rect().marginsRemoved(QMargins(margin, margin, margin, margin));
  // A path as long as a boot file's path may be on Windows.
  QString path = QStringLiteral("/home/technician/Firmware Releases/KX7731 Series/2.18 field update/");
  while (path.size() < 240) path += QStringLiteral("KX7731_218_");
  // 11-character chunks are appended until the path reaches at least 240 characters, then the
  // suffix is added.
  path += QStringLiteral(".bot");

  const struct {
    const char* name;
    std::function<void()> show;
  } rows[] = {
      {"progress at 100 %", [&] { dialog->SetStatusVerbatim(ProgressText(100)); }},
      {"busy", [&] {
         // Setting Busy makes RefuseIfBusy show its busy text; Busy is cleared again so later rows
         // run idle.
         dialog->Busy = 1;
         dialog->RefuseIfBusy();
         dialog->Busy = 0;
       }},
      {"done", [&] { dialog->SetStatusVerbatim(kTextDoneStatusHead + FromQString(path)); }},
      {"closing the port", [&] { dialog->ShowMessage(kTextClosingPort); }},
      {"unable to communicate", [&] { dialog->ShowMessage(kTextUnableToCommunicate); }},
      {"read error", [&] { dialog->ShowMessage(kTextBootFileReadError); }},
  };
  for (const auto& row : rows) {
    row.show();
    const QString shown = status->toPlainText();
    ASSERT_FALSE(shown.isEmpty()) << row.name;
    // The bounds are computed from the origin and then moved to the contents' top-left corner.
    const QRect text = RenderedBounds(*status, shown, contents.width()).translated(contents.topLeft());
    EXPECT_TRUE(contents.contains(text)) << row.name << ": text " << text.width() << "x" << text.height()
                                         << " in " << contents.width() << "x" << contents.height();
    // The box's own layout agrees: nothing lies below its last visible line.
    EXPECT_LE(status->document()->size().height(), status->viewport()->height()) << row.name;
  }
  // The status box grew, not the controls above it.
  EXPECT_EQ(status->y(), DialogUnits(view.Window().font()).Y(123));
  // The Abort button ends above the status box, so the two do not overlap.
  EXPECT_LT(view.Control(kIdAbort)->geometry().bottom(), status->y());
}

TEST_F(Window, LooksSane) {
  directory.spooler = {u"COM1:", u"LPT1:"};
  Open([](SettingsStore& s) {
    s.SetPortName(u"COM1:");
    s.SetFilePath(u"/srv/firmware/KX7731_218.bot");
  });
  // The information fields and a progress status are filled in, so the screenshot shows a
  // populated window.
  dialog->SetControlText(kIdBootLoaderRev, u"2.05");
  dialog->SetControlText(kIdFirmwareRev, u"2.17");
  dialog->SetControlText(kIdFlashId, u"28F160");
  dialog->SetStatusVerbatim(u"Flash Update In Progress, 20% Complete \r\n********************");

  // Every control lies inside the window, and none but the status box reaches its bottom.
  DownloadWindow& window = view.Window();
  for (int id : {kIdPortCombo, kIdSelectFile, kIdGetInfo, kIdBootLoaderRev, kIdFirmwareRev, kIdFlashId, kIdFilePath,
                 kIdDownloadNow, kIdStatus, kIdAbort, kIdSpeedSlider, kIdSpeedLabel}) {
    QWidget* control = view.Control(id);
    // mapTo gives each control's position in window coordinates even when it is nested inside a
    // group box.
    const QRect inWindow(control->mapTo(&window, QPoint(0, 0)), control->size());
    EXPECT_TRUE(window.rect().contains(inWindow)) << id;
  }
  const QImage shot = window.grab().toImage();
  // The grabbed image is in device pixels: the window's logical size times its pixel ratio.
  EXPECT_EQ(shot.size(), window.size() * window.devicePixelRatio());
  const std::string file =
      ::testing::TempDir() + "downloader-window-" + std::to_string(int(window.devicePixelRatio())) + "x.png";
  EXPECT_TRUE(shot.save(QString::fromStdString(file)));
  std::printf("screenshot: %s\n", file.c_str());
}

}  // namespace
