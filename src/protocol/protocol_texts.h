/*
 * The user-facing texts of the information query and the firmware download, as UTF-16 literals
 * grouped by job. The jobs pass them to the host's status box, message boxes and Yes/No question.
 * A few are joined with the boot file path into one text. One is never shown: it is searched for
 * in the boot loader revision the printer reports.
 */
#pragma once
// What the Download-Mode jobs say to the user, spelled exactly as it must appear.

inline constexpr char16_t kTextClosingPort[] =
    u"Closing communications Port due to an Error. Communications request Failed.";
// Shown when the boot loader revision query gets no answer; that query is the first command of
// both the information query and the download.
inline constexpr char16_t kTextUnableToCommunicate[] =
    u"Unable to communicate with the printer.\n\n Please check that the printer is in Download "
    u"Mode and verify the selected Communications Port and cable connections.";

// Information query.
inline constexpr char16_t kTextCommunicating[] = u"Communicating with Printer";
inline constexpr char16_t kTextInformationRead[] = u"Printer information read out of printer";

// Download.
inline constexpr char16_t kCaptionWarning[] = u"Warning";
// When this appears anywhere in the reported boot loader revision, on a COM port with messages
// allowed, the download asks the warning question below before it goes on.
inline constexpr char16_t kWarnedBootLoaderRevision[] = u"1.96";
inline constexpr char16_t kTextRevisionWarning[] =
    u"The bootloader in your printer has a of revision 1.96. Firmware downloading cannot be "
    u"done with this version of the bootloader when the printer uses a USB interface. Also, if "
    u"you are using a RS232 serial interface and the firmware download fails, you may need to "
    u"try a different \"Serial Performance\" setting.\n\n Continue?";
inline constexpr char16_t kTextFlashUpdate[] = u"Flash Update";
// Shown when the boot file opener returns no file.
inline constexpr char16_t kTextBootFileOpenError[] = u"Boot File Error !  Could not open file.";
inline constexpr char16_t kTextFlashStarted[] = u"Flash Update Started. ";
inline constexpr char16_t kTextZeroLength[] = u"Zero length file error !";
inline constexpr char16_t kTextProgressHead[] = u"Flash Update In Progress, ";
inline constexpr char16_t kTextProgressTail[] = u"% Complete \r\n";
inline constexpr char16_t kTextAborted[] = u"Flash Update ABORTED.";
// A boot file that stops reading part-way: the printer did not get the whole image.
inline constexpr char16_t kTextBootFileReadError[] =
    u"Boot File Error !  Could not read the whole file. Flash Update ABORTED.";
// Head, boot file path and tail form the message box that ends a successful download.
inline constexpr char16_t kTextDoneMessageHead[] = u"Flash Update DONE. \n\nFile Downloaded: ";
inline constexpr char16_t kTextDoneMessageTail[] =
    u"\n\nYour printer should now reset (please wait a few moments) and you should be able to "
    u"use it.  \n\nIf your printer does not reset, disconnect the power cord and re-connect it "
    u"to the power source.  If your printer has a red indicator light, the firmware download "
    u"did not get programmed into the printer correctly.  Ensure that your cable connection is "
    u"good and retry the download.  In the case of a serial communication equipped printer you "
    u"may have to change the \"Serial Performance\" setting.";
// Followed by the boot file path in the status box after a successful download.
inline constexpr char16_t kTextDoneStatusHead[] = u"Flash Update DONE. \r\nFile Downloaded: ";
