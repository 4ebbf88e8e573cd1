/*
 * Passes status text and messages from CDownloadDlg to its view and event sink; a message box is
 * shown unless the process-wide quiet mode or a No Messages flag suppresses it.
 */
#include "ui/message_channel.h"

#include "ui/download_dlg.h"
#include "ui/texts.h"

int32_t QuietMode = 0;
int32_t NoMessagesCopy = 0;

int CDownloadDlg::SetStatus(const Text& text) {
  Text shown = text;
  // Only LF becomes a blank and a CR stays, so "a\r\nb" becomes "a\r b".
  for (auto& c : shown)
    if (c == u'\n') c = u' ';
  return SetStatusVerbatim(shown);
}

int CDownloadDlg::SetStatusVerbatim(const Text& text) {
  // Before the window exists there is no status box to write to.
  if (!view_.HasWindow()) return 1;
  view_.SetControlText(kIdStatus, text);
  events_->Status(text);
  view_.RepaintNow();
  return 1;
}

int CDownloadDlg::ShowMessage(const Text& text) {
  SetStatus(text);
  const bool suppressed = QuietMode != 0 || settings.GetNoMessages() != 0;
  events_->Message(text, !suppressed);
  if (suppressed) return 0;
  return view_.MessageBox(text, kMessageCaption, MessageButtons::Ok);
}

int CDownloadDlg::ShowPortMessage(const Text& text) {
  // Port messages check NoMessagesCopy rather than the settings value that ShowMessage reads.
  if (QuietMode != 0 || NoMessagesCopy != 0) return 0;
  return view_.MessageBox(text, kMessageCaption, MessageButtons::Ok);
}

bool CDownloadDlg::RefuseIfBusy() {
  if (Busy == 0) return false;
  ShowMessage(kBusyText);
  return true;
}
