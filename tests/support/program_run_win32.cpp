/*
 * Starts and waits for a built program on Windows. StartProgram quotes each argument into one
 * command line, gives the child inheritable handles on NUL and on the folder's stdout and stderr
 * files, and creates it detached. FinishProgram waits on the process handle it returned, closes
 * it, and reads the files back with CR LF turned into LF. TDataDirSetting sets DataDir under the
 * user's registry key and saves the former value for its destructor to restore.
 */
#include <windows.h>

#include "platform/win32_text.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

using platform::win32::Widen;

namespace {

// One argument quoted for the command line as the C runtime splits it again: inside quotes,
// backslashes are literal except before a quote (or the closing quote), where they are doubled.
std::wstring Quoted(const std::wstring& arg) {
  // An argument with no space, tab or quote goes unquoted; an empty one still gets quotes, or it
  // would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled and one more escapes the quote: for a\"b the single
      // backslash becomes three, giving "a\\\"b".
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

HANDLE OpenForChild(const std::string& path, DWORD access, DWORD disposition) {
  // The handle is made inheritable so the child receives it, since CreateProcessW is called with
  // inheritance on.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The programs print text: the C runtime writes each line end as CR LF on Windows, which the
// tests compare as the LF they print.
std::string WithoutCarriageReturns(std::string text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays in the text.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  }
  return lf;
}

constexpr const wchar_t* kSettingsKey = L"Software\\TORNIV\\Brevillon\\Settings";

}  // namespace

std::string BuiltProgram(const std::string& name) {
  return std::string(BIN_DIR) + "/" + name + ".exe";
}

// The program runs without a console (DETACHED_PROCESS), as under a service or a pipe: it can
// neither draw progress on a console nor ask there for a password.
TStartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, const std::string&) {
  std::wstring command = Quoted(Widen(program));
  for (const std::string& arg : args) command += L" " + Quoted(Widen(arg));
  HANDLE in = OpenForChild("NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = OpenForChild(folder + "\\stdout", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = OpenForChild(folder + "\\stderr", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const bool started =
      in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
      ::CreateProcessW(Widen(program).c_str(), command.data(), nullptr, nullptr, TRUE,
                       DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
  // The child has its own inherited copies, so the parent closes its handles whether or not the
  // start succeeded.
  for (HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  if (!started) return TStartedProgram(0, folder);
  ::CloseHandle(process.hThread);
  return TStartedProgram(reinterpret_cast<std::intptr_t>(process.hProcess), folder);
}

TProgramResult FinishProgram(const TStartedProgram& started) {
  TProgramResult result;
  if (started.Id() == 0) return result;
  HANDLE process = reinterpret_cast<HANDLE>(started.Id());
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  // The status stays -1 when the exit code cannot be read.
  if (::GetExitCodeProcess(process, &code)) result.status = static_cast<int>(code);
  ::CloseHandle(process);
  result.raw_out = ReadFileBytes(started.Folder() + "\\stdout");
  result.out = WithoutCarriageReturns(result.raw_out);
  result.err = WithoutCarriageReturns(ReadFileBytes(started.Folder() + "\\stderr"));
  return result;
}

std::uint64_t FileIdentity(const std::string& path) {
  // Access 0 asks only for metadata; FILE_FLAG_BACKUP_SEMANTICS lets folders open too.
  HANDLE file =
      ::CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  if (!ok) return 0;
  // The index's high and low halves joined into 64 bits; 0 when the file cannot be opened or
  // queried.
  return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

TDataDirSetting::TDataDirSetting(const std::string&, const std::string& folder) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  DWORD type = 0, bytes = 0;
  // The first query passes no buffer and learns the size in bytes; the second fills saved_, which
  // is then trimmed to the size actually returned. had_value_ is set only when that read succeeds,
  // otherwise the destructor deletes the value.
  if (::RegQueryValueExW(key, L"DataDir", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
    saved_.resize(bytes);
    had_value_ =
        ::RegQueryValueExW(key, L"DataDir", nullptr, &type, reinterpret_cast<BYTE*>(saved_.data()),
                           &bytes) == ERROR_SUCCESS;
    saved_.resize(bytes);
    saved_type_ = type;
  }
  const std::wstring text = Widen(folder);
  ::RegSetValueExW(key, L"DataDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

// When the key cannot be opened, nothing is put back.
TDataDirSetting::~TDataDirSetting() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return;
  }
  if (had_value_) {
    ::RegSetValueExW(key, L"DataDir", 0, saved_type_, reinterpret_cast<const BYTE*>(saved_.data()),
                     static_cast<DWORD>(saved_.size()));
  } else {
    ::RegDeleteValueW(key, L"DataDir");
  }
  ::RegCloseKey(key);
}
