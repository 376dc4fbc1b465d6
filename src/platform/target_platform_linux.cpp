/*
 * Names the build and the running system, and splits a time point into local fields, milliseconds
 * and UTC offset for `iso_local_time` to format.
 */
#include "platform/target_platform.h"

#include <sys/utsname.h>
#include <time.h>

#include <fstream>

#include "platform/local_time_text.h"

namespace morvala {

std::string_view release_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "unknown processor"
#endif
}

std::string_view shell_name() { return "GTK"; }

namespace {

// PRETTY_NAME of os-release, without its quotes; empty when absent.
std::string distribution() {
  std::ifstream file("/etc/os-release");
  std::string line;
  while (std::getline(file, line)) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    std::string value = line.substr(12);
    // The closing quote is taken to be the last character, so it is dropped without being
    // compared.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

}  // namespace

std::string system_description() {
  utsname name{};
  if (::uname(&name) != 0) return "Linux";
  std::string text = std::string(name.sysname) + " " + name.release + " " + name.machine;
  if (const std::string distro = distribution(); !distro.empty()) text += " (" + distro + ")";
  return text;
}

std::string local_time_text(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  // Rounds down also before 1970, so the milliseconds stay within 0 to 999: -1 ms gives second -1
  // and 999 ms, where plain division would give second 0 and -1 ms.
  const time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const int millis = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
  tm local{};
  ::localtime_r(&seconds, &local);
  // From seconds to minutes: -10800 becomes -180.
  const long offset = local.tm_gmtoff / 60;
  return iso_local_time(local, millis, offset);
}

}  // namespace morvala
