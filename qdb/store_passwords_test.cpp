/*
 * Runs TStorePasswords against real stores built in a temporary folder. Each scenario writes its
 * files, plain or protected, and opens them in order through one TStorePasswords whose ask
 * function plays back the scenario's answers. It then checks the number of questions, the path
 * each question named, which file failed and the exact failure text. The assign function sets the
 * store's handler before its file name, so the handler is in place when the store opens the file.
 * Separate tests cover a damaged file and the conversion of typed text.
 */
#include "qdb/store_passwords.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "qdb/errors.h"
#include "qdb/qdb.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/temp_dir.h"

namespace {

// One file to build: its name inside the test folder and, when protected, the password it is
// written with.
struct TFileSpec {
  const char* Name;
  std::optional<std::string> Password;  // nullopt: not protected
};

// ExpectedQuestions is checked against both TStorePasswords::Questions and the calls of the ask
// function. FailureNamesFile chooses between the long message with the path and the store's bare
// message.
struct TScenario {
  const char* Title;
  std::vector<TFileSpec> Files;
  std::vector<std::optional<std::string>> Answers;  // what the user types, in order
  int ExpectedQuestions;
  // Empty: every file opens. Otherwise the name of the file whose opening fails.
  std::string FailingFile;
  bool FailureNamesFile;  // the message carries the file's path
};

// Traced for "two passwords are asked twice": a.qdb asks and gets "one". b.qdb silently tries
// "one", asks and gets "two". c.qdb tries "two" then "one" and opens without a question, so there
// are 2 questions. In "three wrong answers", b.qdb uses up kAskLimit answers and "right" is never
// read.
const TScenario kScenarios[] = {
    {"plain files never ask", {{"a.qdb", {}}, {"b.qdb", {}}}, {}, 0, "", false},
    {"the empty password opens silently",
     {{"a.qdb", std::nullopt}, {"b.qdb", {}}},
     {},
     0,
     "",
     false},
    {"one protected file among plain ones",
     {{"a.qdb", {}}, {"b.qdb", "s3cret"}, {"c.qdb", {}}},
     {"s3cret"},
     1,
     "",
     false},
    {"four files with one password are asked once",
     {{"a.qdb", "pw"}, {"b.qdb", "pw"}, {"c.qdb", "pw"}, {"d.qdb", "pw"}},
     {"pw"},
     1,
     "",
     false},
    {"two passwords are asked twice",
     {{"a.qdb", "one"}, {"b.qdb", "two"}, {"c.qdb", "one"}},
     {"one", "two"},
     2,
     "",
     false},
    {"a wrong answer asks again", {{"a.qdb", "right"}}, {"wrong", "right"}, 2, "", false},
    {"three wrong answers fail naming the file",
     {{"a.qdb", {}}, {"b.qdb", "right"}},
     {"wrong-1", "wrong-2", "wrong-3", "right"},
     3,
     "b.qdb",
     true},
    {"a decline fails with the store's message",
     {{"a.qdb", "right"}},
     {std::nullopt},
     1,
     "a.qdb",
     false},
};

// gtest prints a parameter through this overload, so a failing scenario shows its title.
void PrintTo(const TScenario& scenario, std::ostream* out) { *out << scenario.Title; }

class StorePasswordsTest : public testing::TestWithParam<TScenario> {};

TEST_P(StorePasswordsTest, AsksOnlyWhatItMust) {
  const TScenario& scenario = GetParam();
  TTestDir dir;
  for (const TFileSpec& file : scenario.Files) {
    TBuildOptions options;
    if (file.Password) {
      options.Password = *file.Password;
      options.Protect = true;
    }
    WriteQdb(dir.File(file.Name), {{"key", std::string("bytes of ") + file.Name}}, options);
  }

  std::deque<std::optional<std::string>> answers(scenario.Answers.begin(), scenario.Answers.end());
  std::vector<std::string> asked_about;
  TStorePasswords passwords([&](const std::string& file_name) {
    asked_about.push_back(file_name);
    // Running out is recorded as a failure but still answered with nullopt, so the run goes on as
    // a decline.
    if (answers.empty()) ADD_FAILURE() << "asked more often than the scenario answers";
    std::optional<std::string> answer = answers.empty() ? std::nullopt : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  });

  std::vector<std::unique_ptr<TQDB>> stores;
  std::string failed_file, failure;
  for (const TFileSpec& file : scenario.Files) {
    auto store = std::make_unique<TQDB>();
    store->SetReadOnly(true);
    const std::string path = dir.File(file.Name);
    try {
      // A wrong password, a decline or kAskLimit failures surface as EQDBInvalidPW. The loop stops
      // at the first failing file, so later files are neither opened nor asked about.
      passwords.Open(path, [&](const TStorePasswords::TAnswer& answer) {
        store->OnDemandPassword = [answer](TQDB&, std::string& password) { answer(password); };
        store->SetFileName(path);
      });
    } catch (const EQDBInvalidPW& e) {
      failed_file = file.Name;
      failure = e.what();
      break;
    }
    TMemoryStream item;
    // Reading the key back shows that the file opened with a working password, not just that Open
    // returned.
    ASSERT_TRUE(store->Find("key"));
    store->Get(item);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.Data()), item.Size()),
              std::string("bytes of ") + file.Name);
    stores.push_back(std::move(store));
  }
  for (auto& store : stores) store->SetFileName("");

  EXPECT_EQ(passwords.Questions(), scenario.ExpectedQuestions);
  EXPECT_EQ(static_cast<int>(asked_about.size()), scenario.ExpectedQuestions);
  for (const std::string& name : asked_about) {
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind(dir.Path(), 0), 0u) << "the question names the file's full path";
  }
  EXPECT_EQ(failed_file, scenario.FailingFile);
  if (!scenario.FailingFile.empty()) {
    const std::string message = qdb_msg::kInvalidPassword;
    if (scenario.FailureNamesFile) {
      // The message and the file, then what to do.
      EXPECT_EQ(failure, message + ": " + dir.File(scenario.FailingFile) +
                             ". 3 passwords did not open it, and nothing was written. Check the "
                             "password (version 3's for this file; Caps Lock and the keyboard "
                             "layout matter), then try again.");
    } else {
      // A decline keeps the store's message exactly, with no path and no retry text.
      EXPECT_EQ(failure, message);
    }
  }
  for (const auto& answer : scenario.Answers) {
    if (answer) {
      // No typed answer, right or wrong, may appear in the failure text.
      EXPECT_EQ(failure.find(*answer), std::string::npos) << "a password in a message";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, StorePasswordsTest, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<TScenario>& info) {
                           std::string name;
                           for (const char* c = info.param.Title; *c != 0; ++c) {
                             // gtest names may hold only letters, digits and underscores. The
                             // unsigned char cast keeps isalnum defined for bytes above 127.
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// Failures that are not about the password pass through untouched and ask nothing.
TEST(StorePasswords, OtherFailuresPassThrough) {
  // The wrong magic makes the store reject the file with no question asked, and its EQDBFileError
  // must pass through Open unchanged.
  TTestDir dir;
  TBuildOptions damaged;
  // The explicit length keeps the zero byte, which would end a plain literal.
  damaged.Magic = std::string("XYZ\0", 4);
  WriteQdb(dir.File("bad.qdb"), {{"key", "x"}}, damaged);
  int questions = 0;
  TStorePasswords passwords([&](const std::string&) {
    ++questions;
    return std::optional<std::string>("pw");
  });
  TQDB store;
  store.SetReadOnly(true);
  EXPECT_THROW(passwords.Open(dir.File("bad.qdb"),
                              [&](const TStorePasswords::TAnswer& answer) {
                                store.OnDemandPassword = [answer](TQDB&, std::string& p) {
                                  answer(p);
                                };
                                store.SetFileName(dir.File("bad.qdb"));
                              }),
               EQDBFileError);
  EXPECT_EQ(questions, 0);
}

// Each case pairs typed text with the bytes version 3 stores for it, or with nullopt where
// PasswordBytes must refuse.
TEST(StorePasswords, TypedTextBecomesVersion3Bytes) {
  const struct {
    std::string typed;
    std::optional<std::string> stored;  // nullopt: refused
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xE9"},  // é is one byte
      {"\xE2\x82\xAC"
       "5",
       "\x80"
       "5"},                            // the euro sign is 0x80 in Windows-1252
      {"caf\xE9", "caf\xE9"},           // not UTF-8: already single-byte text
      {"\xC3", "\xC3"},                 // a cut sequence: not UTF-8 either
      {"a\xE2\x98\x83", std::nullopt},  // a snowman has no byte
      {"\xD0\xB6", std::nullopt},       // nor has a Cyrillic letter
      {"\xF0\x9F\x98\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    if (c.stored) {
      EXPECT_EQ(PasswordBytes(c.typed), *c.stored);
      continue;
    }
    try {
      PasswordBytes(c.typed);
      ADD_FAILURE() << "not refused";
    } catch (const EPasswordText& refusal) {
      // The refusal says why, and never shows the password's character.
      EXPECT_STREQ(refusal.what(), kPasswordCharacterRefusal);
    }
  }
}

}  // namespace
