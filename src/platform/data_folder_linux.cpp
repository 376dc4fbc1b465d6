/*
 * Tries LOCALAPPDATA, then XDG_DATA_HOME, then the home folder, and appends the launcher's own
 * folder to the first one usable. It only builds a path and creates nothing on disk.
 */
#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/data_folder.h"

namespace morvala {

namespace {

// An empty path stands for unset, empty or relative, which sends the caller on to its next source.
std::filesystem::path absolute_env(const Environment& env, const char* name) {
  const auto value = env(name);
  if (!value || value->empty()) return {};
  std::filesystem::path path(*value);
  return path.is_absolute() ? path : std::filesystem::path{};
}

std::filesystem::path home_folder(const Environment& env) {
  if (auto home = absolute_env(env, "HOME"); !home.empty()) return home;
  // The user database is the fallback when HOME is unusable.
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && *user->pw_dir) {
    return user->pw_dir;
  }
  throw std::runtime_error("Não foi possível encontrar a pasta do usuário.");
}

}  // namespace

std::filesystem::path launcher_data_folder(const Environment& env) {
  if (auto local = absolute_env(env, "LOCALAPPDATA"); !local.empty()) return local / "Morvala";
  if (auto data = absolute_env(env, "XDG_DATA_HOME"); !data.empty()) return data / "Morvala";
  return home_folder(env) / ".local" / "share" / "Morvala";
}

}  // namespace morvala
