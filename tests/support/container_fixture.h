// The fixture of the container tests: a container's state over a test folder, packed and
// unpacked as the store does, and the helpers the tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "platform/files.h"
#include "platform/temp_folder.h"
#include "platform/utf8_path.h"
#include "qdb/errors.h"
#include "qdb/protect/container.h"
#include "qdb/support/work_buffers.h"
#include "tests/support/temp_dir.h"
#include "text/format_message.h"

inline std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

inline std::string Corrupt(const std::string& file) {
  return FormatMessage(qdb_msg::kCorruptFile, file);
}

// Names of the files in the private temporary folder.
inline std::set<std::string> TempFiles() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(platform::TempFolder())) {
    names.insert(TextOf(e.path().filename()));
  }
  return names;
}

class ContainerTest : public ::testing::Test {
 protected:
  ContainerTest() {
    state_.ReadOnly = [this] { return read_only_; };
    state_.MakeReadOnly = [this] { read_only_ = true; };
  }
  ~ContainerTest() override {
    SetBufferAllocator(nullptr);
    RemoveWorkFiles();
  }
  void RemoveWorkFiles() {
    if (!state_.DataWorkFile.empty()) platform::DeleteFile(state_.DataWorkFile);
    if (!state_.IndexWorkFile.empty()) platform::DeleteFile(state_.IndexWorkFile);
  }
  // Unpacks `bytes` as a container file and packs it again; returns the new container.
  std::string RoundTrip(const std::string& bytes, const std::string& password) {
    state_.FileName = dir_.File("c.qdb");
    WriteFileBytes(state_.FileName, bytes);
    state_.Password = password;
    UnpackFile(state_);
    work_data_ = ReadFileBytes(state_.DataWorkFile);
    work_index_ = ReadFileBytes(state_.IndexWorkFile);
    PackFile(state_);
    RemoveWorkFiles();
    return ReadFileBytes(state_.FileName);
  }

  TTestDir dir_;
  TContainerState state_;
  bool read_only_ = false;
  std::string work_data_;
  std::string work_index_;
};
