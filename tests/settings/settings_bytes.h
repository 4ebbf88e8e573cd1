/*
 * Builds settings file images byte by byte. Word appends a 32-bit little-endian value, and each
 * field helper writes such a length word before its content. Calls chain and append in call order,
 * so a test can put any length word, true or bent, before any content. Valid strings the fields
 * together into one well-formed image.
 */
#pragma once
// Builds settings file images field by field, so tests can bend any length word.
#include <cstdint>
#include <string>

#include "common/text.h"

struct SettingsImage {
  std::string bytes;

  SettingsImage& Word(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  SettingsImage& Raw(const std::string& raw) {
    bytes += raw;
    return *this;
  }
  // The length word counts the UTF-16 bytes plus the two-byte zero terminator: "COM4" gives 10.
  SettingsImage& TextField(const Text& t) {
    Word(static_cast<uint32_t>(2 * t.size() + 2));
    for (char16_t u : t) {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
    return Raw(std::string(2, '\0'));
  }
  // An integer field is a length word of 4 followed by the value.
  SettingsImage& Integer(int32_t v) { return Word(4).Word(static_cast<uint32_t>(v)); }
  SettingsImage& Block(uint32_t lengthWord, size_t size, char fill) {
    Word(lengthWord);
    return Raw(std::string(size, fill));
  }

  // A complete, well-formed image.
  static SettingsImage Valid(const Text& file = u"C:\\fw\\a.bot", const Text& port = u"COM4") {
    SettingsImage s;
    s.Word(0x11111111).Word(0x22222222).Word(0x33333333).TextField(file).TextField(port);
    // Both blocks give a length word equal to their real size; tests pass different values to bend
    // it.
    s.Integer(1).Integer(5).Integer(0).Block(52, 52, '\x07').Block(255, 255, '\0');
    return s;
  }
};
