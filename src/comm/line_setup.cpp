/*
 * Applies a line-setup text to a serial configuration record. The text is first stripped of a
 * leading COM device name, then split on blanks into items, and each key=value item is applied by
 * ApplyItem to a working copy while a Named record notes which settings the text touched. Once
 * every item has passed, flow-control settings the text did not name are switched off (DTR and RTS
 * on), binary mode is set, and only then is the copy written back. A single bad item therefore
 * leaves the caller's record unchanged.
 */
#include "comm/line_setup.h"

#include <optional>
#include <vector>

#include "comm/comm_config.h"

using namespace commconfig;

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

constexpr uint32_t kTwoStopBitsBaud = 110;
constexpr uint32_t kTwoStopBits = 2;  // StopBits: 0 one, 1 one and a half, 2 two

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "COM1:" or "com12" before the items: the platform's syntax allows a device name there and
// ignores it.
TextView WithoutDeviceName(TextView text) {
  // A device name needs "com" in any case plus at least one digit. "COM1:" drops everything
  // through the colon. A name followed directly by a non-blank, as in "com1x=2", is not a device
  // name, and the text is kept whole. For "com12 baud=9600" the scan stops at index 5 on the
  // blank, and " baud=9600" is left.
  if (text.size() < 4 || !EqualsNoCase(text.substr(0, 3), u"com") || !IsDigit(text[3])) return text;
  size_t i = 3;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i < text.size() && text[i] == u':') return text.substr(i + 1);
  if (i < text.size() && !IsBlank(text[i])) return text;
  return text.substr(i);
}

// Runs of spaces and tabs separate items, so leading, trailing or repeated blanks never produce an
// empty item: "  a=1\t b=2 " gives two items.
std::vector<TextView> SplitItems(TextView text) {
  std::vector<TextView> items;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) items.push_back(text.substr(start, i - start));
  }
  return items;
}

std::optional<uint32_t> ParseDecimal(TextView v) {
  // No sign and no other character is accepted. Ten digits always fit the 64-bit accumulator, and
  // the check after the loop rejects 4294967296 through 9999999999.
  if (v.empty() || v.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char16_t c : v) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Looks `v` up in a list of words; the position is the value.
std::optional<uint32_t> ParseWord(TextView v, std::initializer_list<TextView> words) {
  // For parity, "n","o","e","m","s" give 0 to 4. For stop, "1","1.5","2" give 0 to 2, which
  // matches the StopBits encoding.
  uint32_t index = 0;
  for (TextView w : words) {
    if (EqualsNoCase(v, w)) return index;
    ++index;
  }
  return std::nullopt;
}

std::optional<uint32_t> ParseOnOff(TextView v) { return ParseWord(v, {u"off", u"on"}); }

// Which flow-control settings the text named, so that the rest can be switched off.
struct Named {
  std::optional<uint32_t> baud;
  bool stop = false;
  bool xon = false, odsr = false, octs = false, dtr = false, rts = false, idsr = false;
};

// Writes into `r` as it goes. Failing on one item is only safe because the caller passes its
// working copy.
bool ApplyItem(TextView key, TextView value, CommConfigBytes& r, Named& named) {
  std::optional<uint32_t> v;
  if (EqualsNoCase(key, u"baud")) {
    v = ParseDecimal(value);
    // Zero is refused, but any other 32-bit rate is taken, with no check against the standard
    // rates.
    if (!v || *v == 0) return false;
    Set(r, kBaudRate, *v);
    named.baud = *v;
  } else if (EqualsNoCase(key, u"parity")) {
    v = ParseWord(value, {u"n", u"o", u"e", u"m", u"s"});
    if (!v) return false;
    Set(r, kParity, *v);
  } else if (EqualsNoCase(key, u"data")) {
    v = ParseDecimal(value);
    if (!v || *v < 5 || *v > 8) return false;
    Set(r, kByteSize, *v);
  } else if (EqualsNoCase(key, u"stop")) {
    v = ParseWord(value, {u"1", u"1.5", u"2"});
    if (!v) return false;
    Set(r, kStopBits, *v);
    named.stop = true;
  } else if (EqualsNoCase(key, u"to")) {
    // The value must still be on or off to be accepted, even though nothing is stored.
    if (!ParseOnOff(value)) return false;
  } else if (EqualsNoCase(key, u"xon")) {
    if (!(v = ParseOnOff(value))) return false;
    // Output and input XON/XOFF are always switched together.
    if (*v) SetBits(r, fOutX | fInX);
    else ClearBits(r, fOutX | fInX);
    named.xon = true;
  } else if (EqualsNoCase(key, u"odsr")) {
    if (!(v = ParseOnOff(value))) return false;
    if (*v) SetBits(r, fOutxDsrFlow);
    else ClearBits(r, fOutxDsrFlow);
    named.odsr = true;
  } else if (EqualsNoCase(key, u"octs")) {
    if (!(v = ParseOnOff(value))) return false;
    if (*v) SetBits(r, fOutxCtsFlow);
    else ClearBits(r, fOutxCtsFlow);
    named.octs = true;
  } else if (EqualsNoCase(key, u"idsr")) {
    if (!(v = ParseOnOff(value))) return false;
    if (*v) SetBits(r, fDsrSensitivity);
    else ClearBits(r, fDsrSensitivity);
    named.idsr = true;
  } else if (EqualsNoCase(key, u"dtr")) {
    // off, on and hs reach SetDtrControl as 0, 1 and 2; rts adds tg as 3.
    if (!(v = ParseWord(value, {u"off", u"on", u"hs"}))) return false;
    SetDtrControl(r, *v);
    named.dtr = true;
  } else if (EqualsNoCase(key, u"rts")) {
    if (!(v = ParseWord(value, {u"off", u"on", u"hs", u"tg"}))) return false;
    SetRtsControl(r, *v);
    named.rts = true;
  } else {
    // An unknown key fails the whole text.
    return false;
  }
  return true;
}

}  // namespace

bool ApplyLineSetup(TextView setup, CommConfigBytes& record) {
  const std::vector<TextView> items = SplitItems(WithoutDeviceName(setup));
  if (items.empty()) return false;

  CommConfigBytes work = record;
  Named named;
  for (TextView item : items) {
    const size_t eq = item.find(u'=');
    // The split is at the first '=', so "baud=9=6" passes "9=6" to ParseDecimal, which rejects it.
    if (eq == TextView::npos) return false;
    if (!ApplyItem(item.substr(0, eq), item.substr(eq + 1), work, named)) return false;
  }

  // 110 baud runs with two stop bits unless the text says otherwise, as the mode command does.
  if (named.baud == kTwoStopBitsBaud && !named.stop) Set(work, kStopBits, kTwoStopBits);
  // These resets run after all items, so an explicit "xon=on" survives while an unnamed flow
  // setting is cleared even if the record had it on.
  if (!named.xon) ClearBits(work, fOutX | fInX);
  if (!named.octs) ClearBits(work, fOutxCtsFlow);
  if (!named.odsr) ClearBits(work, fOutxDsrFlow);
  if (!named.idsr) ClearBits(work, fDsrSensitivity);
  if (!named.dtr) SetDtrControl(work, kControlOn);
  if (!named.rts) SetRtsControl(work, kControlOn);
  // Binary mode is set whatever the text says.
  SetBits(work, fBinary);

  record = work;
  return true;
}
