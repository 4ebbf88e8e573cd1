#pragma once
// Texts between the program (UTF-16 in char16_t) and the Windows API (UTF-16 in wchar_t).
#include "ui/win32/win32_api.h"

#include <string>

#include "common/text.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows API takes UTF-16");

inline std::wstring ToWide(TextView text) { return std::wstring(text.begin(), text.end()); }
inline Text FromWide(std::wstring_view text) { return Text(text.begin(), text.end()); }

// The whole text of a window (a control's text, an edit's contents).
inline Text WindowText(HWND window) {
  const int length = window ? GetWindowTextLengthW(window) : 0;
  if (length <= 0) return {};
  std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, buffer.data(), length + 1);
  buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return FromWide(buffer);
}
