// The version resource of every Windows program (add_version_resource): the project's version
// in the fixed part, which installers and the system compare, and in the texts that the file's
// Properties show, with the program's own file name and the product's name.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32_text.h"
#include "tests/support/program_run.h"

namespace {

std::string StringValue(const std::vector<BYTE>& info, const wchar_t* name) {
  wchar_t* text = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) ||
      length == 0) {
    return "(none)";
  }
  return platform::win32::Narrow(std::wstring(text, length - 1));
}

TEST(VersionResource, EveryProgramCarriesTheProjectsVersion) {
  std::string version = PROJECT_VERSION_TEXT;
  std::string four_numbers = version;
  for (int dots = static_cast<int>(std::count(version.begin(), version.end(), '.')); dots < 3;
       ++dots) {
    four_numbers += ".0";
  }
  for (const char* name :
       {"brevillon-transfer", "brevillon-transfer-cli", "qdb-tool", "brevillon-make-sample"}) {
    SCOPED_TRACE(name);
    const std::wstring path = platform::win32::Widen(BuiltProgram(name));
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<BYTE> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    for (const auto& [ms, ls] : {std::pair(fixed->dwFileVersionMS, fixed->dwFileVersionLS),
                                 std::pair(fixed->dwProductVersionMS, fixed->dwProductVersionLS)}) {
      EXPECT_EQ(std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
                    std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls)),
                four_numbers);
    }
    EXPECT_EQ(StringValue(info, L"FileVersion"), version);
    EXPECT_EQ(StringValue(info, L"ProductVersion"), version);
    EXPECT_EQ(StringValue(info, L"OriginalFilename"), std::string(name) + ".exe");
    EXPECT_NE(StringValue(info, L"FileDescription"), "(none)");
    // The one product name, as the installer, its uninstall entry and the menu entry say it.
    EXPECT_EQ(StringValue(info, L"ProductName"), "Brevillon Data Transfer");
  }
}

}  // namespace
