#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/data_folder.h"

namespace morvala {

namespace {

std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  std::filesystem::path path(value);
  return path.is_absolute() ? path : std::filesystem::path{};
}

std::filesystem::path home_folder() {
  if (auto home = absolute_env("HOME"); !home.empty()) return home;
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && *user->pw_dir) {
    return user->pw_dir;
  }
  throw std::runtime_error("Não foi possível encontrar a pasta do usuário.");
}

}  // namespace

std::filesystem::path launcher_data_folder() {
  if (auto local = absolute_env("LOCALAPPDATA"); !local.empty()) return local / "Morvala";
  if (auto data = absolute_env("XDG_DATA_HOME"); !data.empty()) return data / "Morvala";
  return home_folder() / ".local" / "share" / "Morvala";
}

}  // namespace morvala
