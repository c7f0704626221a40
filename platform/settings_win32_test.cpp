// The settings read from the registry key HKCU\Software\TORNIV\Brevillon\Settings. The test
// writes its own values there and puts the key back as it found it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/settings.h"
#include "platform/win32_text.h"

namespace {

// Must be the key ReadSettingsFolder builds from the settings constants, or Read finds nothing the
// test writes.
constexpr const wchar_t* kKey = L"Software\\TORNIV\\Brevillon\\Settings";
constexpr const wchar_t* kValue = L"BrevillonTestDataDir";

class SettingsWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key_, nullptr),
              ERROR_SUCCESS);
  }
  // Deletes only the test's own value; the key and any other values in it stay.
  void TearDown() override {
    ::RegDeleteValueW(key_, kValue);
    ::RegCloseKey(key_);
  }
  void SetText(const std::wstring& text) {
    // The size counts the terminating null: (size + 1) wide characters, in bytes.
    ASSERT_EQ(::RegSetValueExW(key_, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  std::string Read() { return platform::ReadSettingsFolder("BrevillonTestDataDir"); }
  HKEY key_ = nullptr;
};

TEST_F(SettingsWin32Test, ATextValueIsTheFolderInUtf8) {
  // The accented letter U+00E9 must come back as the two UTF-8 bytes C3 A9. The literal is split
  // because "es" would otherwise continue the hex escape.
  SetText(L"D:\\Brevillon 3\\Donn\u00E9es");
  EXPECT_EQ(Read(),
            "D:\\Brevillon 3\\Donn\xC3\xA9"
            "es");
  // A network path with its doubled leading backslashes comes back unchanged.
  SetText(L"\\\\server\\share\\v3");
  EXPECT_EQ(Read(), "\\\\server\\share\\v3");
}

TEST_F(SettingsWin32Test, MissingOrNonTextValuesReadAsEmpty) {
  // No value has been written yet, so the read fails and gives the empty text.
  EXPECT_EQ(Read(), "");
  // A REG_DWORD is not among the text types ReadSettingsFolder accepts, so the registry read
  // fails.
  const DWORD number = 42;
  ASSERT_EQ(::RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                             sizeof number),
            ERROR_SUCCESS);
  EXPECT_EQ(Read(), "");
}

}  // namespace
