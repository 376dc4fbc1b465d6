// Starting and ending the launcher as a child process on Windows: anonymous pipes for its
// standard input and output, its own environment block with the test's variables added.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "headless_process.h"
#include "platform/windows_text.h"

namespace morvala::test {

namespace {

using windows::widen;

// Nulling the handle makes a second call harmless: a test may call close_input() and the
// destructor calls it again.
void close_handle(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

// The current environment with `extra` ("NAME=value") added or replacing variables of that name.
std::wstring environment_block(const std::vector<std::string>& extra) {
  std::vector<std::wstring> variables;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of null-terminated strings closed by an empty one, hence the step of
    // length plus one.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) variables.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  // The search starts at index 1 because Windows keeps entries such as "=C:=C:\work", whose name,
  // "=C:", itself begins with the sign.
  const auto name_of = [](const std::wstring& v) { return v.substr(0, v.find(L'=', 1)); };
  for (const std::string& item : extra) {
    const std::wstring wide = widen(item);
    // Windows ignores case in variable names, so "LOCALAPPDATA=x" must also displace an inherited
    // "LocalAppData=y".
    std::erase_if(variables, [&](const std::wstring& v) {
      return CompareStringOrdinal(name_of(v).c_str(), -1, name_of(wide).c_str(), -1, TRUE) ==
             CSTR_EQUAL;
    });
    variables.push_back(wide);
  }
  std::wstring block;
  for (const std::wstring& v : variables) block += v + L'\0';
  block += L'\0';
  return block;
}

}  // namespace

struct HeadlessProcess::Child {
  HANDLE process = nullptr;
  HANDLE in = nullptr;   // launcher's stdin
  HANDLE out = nullptr;  // launcher's stdout
};

int HeadlessProcess::pid() const {
  return child_->process ? static_cast<int>(GetProcessId(child_->process)) : -1;
}

HeadlessProcess::HeadlessProcess(const std::string& executable, std::vector<std::string> env)
    : child_(std::make_unique<Child>()) {
  // Both ends of each pipe start out inheritable. The parent's ends lose that below: a launcher
  // holding a copy of its own stdin's write end would never see end of input.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_in = nullptr, child_out = nullptr;
  if (!CreatePipe(&child_in, &child_->in, &inherit, 0) ||
      !CreatePipe(&child_->out, &child_out, &inherit, 0)) {
    throw std::runtime_error("pipe");
  }
  // Only the child's ends are inherited.
  SetHandleInformation(child_->in, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(child_->out, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // The quotes keep a path with spaces in one piece. CreateProcessW may write to this buffer, so
  // it cannot be a constant.
  std::wstring command = L"\"" + widen(executable) + L"\"";
  std::wstring block = environment_block(env);
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                 nullptr, &startup, &started);
  // These copies go whether or not the start worked. While this process held the write end of the
  // output pipe, reading would not end when the launcher exits.
  CloseHandle(child_in);
  CloseHandle(child_out);
  if (!ok) throw std::runtime_error("cannot start " + executable);
  CloseHandle(started.hThread);
  child_->process = started.hProcess;
  // Started last, so that no throw above can destroy a thread that is still joinable.
  reader_ = std::thread([this] { read_lines(); });
}

// End of input asks the launcher to leave, and it is killed only after five seconds. The reader is
// joined before the output handle it uses is closed.
HeadlessProcess::~HeadlessProcess() {
  close_input();
  if (!wait_exit(5s)) {
    TerminateProcess(child_->process, 137);
    wait_exit(5s);
  }
  if (reader_.joinable()) reader_.join();
  close_handle(child_->out);
  close_handle(child_->process);
}

std::size_t HeadlessProcess::read_output(char* buffer, std::size_t size) {
  DWORD n = 0;
  // A broken pipe also fails here, so 0 stands for the end of the output.
  if (!ReadFile(child_->out, buffer, static_cast<DWORD>(size), &n, nullptr)) return 0;
  return n;
}

void HeadlessProcess::send_raw(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  if (!child_->in ||
      !WriteFile(child_->in, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    throw std::runtime_error("the launcher's input is closed");
  }
}

void HeadlessProcess::close_input() { close_handle(child_->in); }

std::optional<int> HeadlessProcess::wait_exit(std::chrono::milliseconds timeout) {
  // Once known, the code is kept and later calls return without waiting. A time-out stores
  // nothing, so the wait can be repeated.
  if (exit_code_) return exit_code_;
  if (WaitForSingleObject(child_->process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(child_->process, &code);
  exit_code_ = static_cast<int>(code);
  return exit_code_;
}

}  // namespace morvala::test
