/*
 * UTF-16 constants for the dialog's captions, messages, menu items, the open-file filter and the
 * status line of each slider position. The busy and high-speed texts break lines with LF alone.
 */
#pragma once
// Texts the dialog shows, spelled exactly as they must appear.
#include "common/text.h"

inline constexpr char16_t kMessageCaption[] = u"Message";
inline constexpr char16_t kWarningCaption[] = u"Warning";
inline constexpr char16_t kBusyText[] =
    u"Firmware download is in progress. You must wait for the Firmware download to complete or "
    u"click on \"Abort Download\". \n\nIn the mean time don't be messing about by clicking on things.";
inline constexpr char16_t kHighSpeedQuestion[] =
    u"This is a special high speed setting, not all printers support this speed.\n\nDo you wish "
    u"to use this setting?";
inline constexpr char16_t kDownloadFilePrefix[] = u"Download File: ";
inline constexpr char16_t kVersionLinePrefix[] = u"Firmware Downloader Version ";
inline constexpr char16_t kAboutMenuText[] = u"&About Download...";
inline constexpr char16_t kNoMessagesMenuText[] = u"No Messages";
inline constexpr char16_t kXonXoffMenuText[] = u"XOn/XOff (serial)";
// Pairs of a name and its patterns separated by bars and ended by two bars; the Win32 dialog turns
// each bar into a NUL through ApiFileFilter.
inline constexpr char16_t kBootFileFilter[] =
    u"Boot files    (*.bot;*.cbt;*.cbf;*.cbl)|*.bot;*.cbt;*.cbf;*.cbl||";

// Status text for each position of the speed slider.
inline constexpr const char16_t* kSpeedTexts[6] = {
    u"Serial Speed: 19200 Baud",  u"Serial Speed: 38400 Baud",  u"Serial Speed: 57600 Baud",
    u"Serial Speed: 115200 Baud", u"Serial Speed: 230400 Baud", u"Serial Speed: 460800 Baud",
};
