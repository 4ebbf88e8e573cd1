#pragma once
// Read-only registry access under HKEY_LOCAL_MACHINE, each key closed by its owner.
#include <windows.h>

#include <optional>
#include <string>

namespace platform {

class RegistryKey {
 public:
  RegistryKey() = default;
  // Opens `path` below `parent` for reading; test with Valid().
  RegistryKey(HKEY parent, const std::wstring& path) {
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  explicit RegistryKey(HKEY adopted) : key_(adopted) {}
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool Valid() const { return key_ != nullptr; }
  HKEY Handle() const { return key_; }

  // Name of subkey `index`; nullopt when there is none (or it cannot be read).
  std::optional<std::wstring> SubkeyName(DWORD index) const {
    wchar_t name[256] = {};  // key names have at most 255 characters
    DWORD length = 256;
    if (RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(name, length);
  }

  std::optional<DWORD> Number(const wchar_t* value) const {
    DWORD number = 0;
    DWORD size = sizeof number;
    DWORD type = 0;
    if (RegQueryValueExW(key_, value, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
        size != sizeof number)
      return std::nullopt;
    return number;
  }

  std::optional<std::wstring> String(const wchar_t* value) const {
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExW(key_, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key_, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
      return std::nullopt;
    // The stored text may or may not end in NUL.
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace platform
