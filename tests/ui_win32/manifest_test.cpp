// The application manifest: both programs carry the same one, and a process started with it
// gets what it asks for. This test program links the same resources, so it runs as the
// programs do (common controls 6, per-monitor-v2 DPI awareness).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/win32/win32_api.h"

#include <commctrl.h>
#include <cwctype>

namespace {

// The RT_MANIFEST resource that starts a process (id 1) of a module; empty when it has none.
std::string ManifestOf(HMODULE module) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(module, found)) : std::string();
}

// The programs' paths, from FWDL_WINDOWS_PROGRAMS (';' between them).
std::vector<std::wstring> Programs() {
  std::vector<std::wstring> paths;
  const wchar_t* list = _wgetenv(L"FWDL_WINDOWS_PROGRAMS");
  std::wstring rest = list ? list : L"";
  while (!rest.empty()) {
    const size_t cut = rest.find(L';');
    paths.push_back(rest.substr(0, cut));
    rest = cut == std::wstring::npos ? L"" : rest.substr(cut + 1);
  }
  return paths;
}

TEST(Manifest, SaysWhatTheProgramsNeed) {
  const std::string manifest = ManifestOf(nullptr);
  ASSERT_FALSE(manifest.empty()) << "no manifest in this program";
  const char* const wanted[] = {
      R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
      R"(publicKeyToken="6595b64144ccf1df")",
      ">PerMonitorV2, PerMonitor</dpiAwareness>",
      ">true/pm</dpiAware>",
      ">UTF-8</activeCodePage>",
      ">true</longPathAware>",
      R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
      R"(level="asInvoker")",
  };
  for (const char* text : wanted) EXPECT_NE(manifest.find(text), std::string::npos) << text;
}

TEST(Manifest, BothProgramsCarryIt) {
  const std::vector<std::wstring> programs = Programs();
  if (programs.empty()) GTEST_SKIP() << "FWDL_WINDOWS_PROGRAMS not set";
  const std::string own = ManifestOf(nullptr);
  for (const std::wstring& program : programs) {
    SCOPED_TRACE(testing::Message() << std::string(program.begin(), program.end()));
    HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr) << GetLastError();
    EXPECT_EQ(ManifestOf(image), own);
    FreeLibrary(image);
  }
}

// The controls come from the side-by-side assembly, and a button answers a message only
// version 6 knows. (Wine's version 6 library reports 5 from DllGetVersion.)
TEST(Manifest, TheProcessRunsWithCommonControls6) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  wchar_t path[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(GetModuleHandleW(L"comctl32.dll"), path, MAX_PATH), 0u);
  std::wstring lowered = path;
  for (wchar_t& c : lowered) c = towlower(c);
  EXPECT_NE(lowered.find(L"\\winsxs\\"), std::wstring::npos) << std::string(lowered.begin(), lowered.end());
  EXPECT_NE(lowered.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos);

  HWND button = CreateWindowExW(0, L"Button", L"Download Now", WS_POPUP | BS_PUSHBUTTON, 0, 0, 10, 10, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(button, nullptr);
  SIZE ideal = {};
  EXPECT_TRUE(SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
  EXPECT_GT(ideal.cx, 0);
  DestroyWindow(button);
}

// Per monitor v2 where the system knows it; Wine 8 does not, and takes the list's second
// choice, per monitor.
TEST(Manifest, TheProcessIsPerMonitorAware) {
  const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(context), DPI_AWARENESS_PER_MONITOR_AWARE);
  if (IsValidDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    EXPECT_TRUE(AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
  }
}

TEST(Manifest, NarrowCallsTakeUtf8) { EXPECT_EQ(GetACP(), 65001u); }

}  // namespace
