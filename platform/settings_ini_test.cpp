/*
 * Checks ReadIniText against INI texts in the forms QSettings writes, each read for DataDir in
 * [Settings]. Each case gives its input and the expected result, where nullopt means no text.
 */
#include "platform/settings_ini.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::ReadIniText;

TEST(SettingsIni, ValuesAsQSettingsWritesThem) {
  struct TCase {
    const char* name;
    // The escapes are C++ literals: "\\x65e5" is the file's text \x65e5, while "\xc3\xa9" is two
    // raw UTF-8 bytes, which pass through unchanged.
    std::string ini;
    std::optional<std::string> value;  // of DataDir in [Settings]
  };
  // clang-format off
  const TCase cases[] = {
      {"plain path", "[Settings]\nDataDir=/home/ann/Brevillon\n", "/home/ann/Brevillon"},
      {"spaces around", "[Settings]\n  DataDir = /home/ann/My Clips  \n", "/home/ann/My Clips"},
      {"quoted spaces kept", "[Settings]\nDataDir=\" /a b \"\n", " /a b "},
      {"quoted ; and ,", "[Settings]\nDataDir=\"/a;b,c\"\n", "/a;b,c"},
      {"escaped quote, backslash", "[Settings]\nDataDir=C:\\\\Data \\\"x\\\"\n", "C:\\Data \"x\""},
      {"control escapes", "[Settings]\nDataDir=a\\tb\\nc\n", "a\tb\nc"},
      {"\\x code units", "[Settings]\nDataDir=/caf\\xe9/\\x65e5\\x672c\n",
       "/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac"},
      {"surrogate pair", "[Settings]\nDataDir=\\xd83d\\xde00\n", "\xf0\x9f\x98\x80"},
      {"raw UTF-8", "[Settings]\nDataDir=/caf\xc3\xa9\n", "/caf\xc3\xa9"},
      {"CRLF lines", "[General]\r\nx=1\r\n[Settings]\r\nDataDir=/d\r\n", "/d"},
      {"leading @ doubled", "[Settings]\nDataDir=@@home\n", "@home"},
      {"@String", "[Settings]\nDataDir=@String(/s)\n", "/s"},
      {"unknown @ form is text", "[Settings]\nDataDir=@home\n", "@home"},
      {"byte array: not text", "[Settings]\nDataDir=@ByteArray(/b)\n", std::nullopt},
      {"number: still text", "[Settings]\nDataDir=7\n", "7"},
      {"list: not text", "[Settings]\nDataDir=/a, /b\n", std::nullopt},
      {"invalid: not text", "[Settings]\nDataDir=@Invalid()\n", std::nullopt},
      {"comment after value", "[Settings]\nDataDir=/d ; old\n", "/d"},
      {"empty value", "[Settings]\nDataDir=\n", ""},
      {"other section", "[Other]\nDataDir=/x\n", std::nullopt},
      {"section after", "[Settings]\nA=1\n[Other]\nDataDir=/x\n", std::nullopt},
      {"key case matters", "[Settings]\ndatadir=/x\n", std::nullopt},
      {"comment lines", "; c\n# c\n[Settings]\n;DataDir=/x\nDataDir=/y\n", "/y"},
      {"last one wins", "[Settings]\nDataDir=/x\nDataDir=/y\n", "/y"},
      {"no file text", "", std::nullopt},
  };
  // clang-format on
  for (const TCase& c : cases) {
    // Tags any failure with the case's name, because the loop runs every case inside one test.
    SCOPED_TRACE(c.name);
    // Every case reads the same section and key, so only the text and the expected value differ.
    EXPECT_EQ(ReadIniText(c.ini, "Settings", "DataDir"), c.value);
  }
}

}  // namespace
