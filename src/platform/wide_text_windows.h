#pragma once
// UTF-8 paths and texts of the platform interfaces to the UTF-16 of the W APIs and back.
#include <string>
#include <string_view>

namespace platform::win {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace platform::win
