#pragma once
// The main dialog window "Downloader": its controls laid out from the dialog template in
// dialog units, and a window menu that stands in for the system menu's added items.
#include <functional>
#include <map>

#include <QDialog>

class QAction;
class QComboBox;
class QMenu;
class SpeedSliderWidget;
class QTextEdit;

class DownloadWindow : public QDialog {
  Q_OBJECT

 public:
  DownloadWindow();

  // The control with this dialog id (nullptr for an unknown id); labels and group boxes
  // have no id of their own.
  QWidget* Control(int id) const;
  QComboBox* PortCombo() const;
  SpeedSliderWidget* SpeedSlider() const;
  QTextEdit* StatusBox() const;
  // The window menu's items by their system-command ids (About, No Messages, XOn/XOff).
  QAction* MenuItem(int id) const;
  QMenu* WindowMenu() const { return menu_; }

  // Asked before the window closes by its close box, the menu's Close item or the window
  // manager; false keeps it open.
  void SetCloseRequestHandler(std::function<bool()> handler) { closeRequest_ = std::move(handler); }
  // Asked before Enter or Esc ends the window; true (busy, and the user told so) keeps it open.
  void SetBusyRefusal(std::function<bool()> refusal) { busyRefusal_ = std::move(refusal); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls(QWidget* client);
  bool RefusedWhileBusy();
  void BuildMenu();

  std::map<int, QWidget*> controls_;
  std::map<int, QAction*> menuItems_;
  QMenu* menu_ = nullptr;
  std::function<bool()> closeRequest_;
  std::function<bool()> busyRefusal_;
};
