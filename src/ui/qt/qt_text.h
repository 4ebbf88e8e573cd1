#pragma once
// Texts between the program (UTF-16) and Qt.
#include <QString>

#include "common/text.h"

inline QString ToQString(const Text& text) { return QString::fromStdU16String(text); }
inline Text FromQString(const QString& text) { return text.toStdU16String(); }

// A text with CR LF line breaks as Qt shows line breaks: CR LF and a lone CR become LF.
inline QString WithLineFeeds(const Text& text) {
  QString shown = ToQString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}
