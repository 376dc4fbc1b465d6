#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cstring>

#include "platform/detached_start.h"

extern char** environ;

namespace morvala {

namespace {

// Owners for the spawn attribute records.
struct SpawnActions {
  posix_spawn_file_actions_t value;
  SpawnActions() { posix_spawn_file_actions_init(&value); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&value); }
};

struct SpawnAttributes {
  posix_spawnattr_t value;
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
};

}  // namespace

std::expected<int, std::string> start_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& args) {
  SpawnActions actions;
  // The program keeps none of the launcher's descriptors: its standard streams are the null
  // device (the launcher's may be a pipe a caller waits on), and nothing else is passed on.
  for (const int fd : {0, 1, 2}) {
    const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
    if (const int e = posix_spawn_file_actions_addopen(&actions.value, fd, "/dev/null", flags, 0)) {
      return std::unexpected(std::strerror(e));
    }
  }
  if (const int e = posix_spawn_file_actions_addclosefrom_np(&actions.value, 3)) {
    return std::unexpected(std::strerror(e));
  }

  SpawnAttributes attributes;
  // A session of its own, so the program does not go with the launcher's terminal or group; no
  // blocked signals, and the default handling of those the launcher ignores.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attributes.value, &none);
  posix_spawnattr_setsigdefault(&attributes.value, &defaults);
  posix_spawnattr_setflags(&attributes.value,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string path = program.string();
  std::vector<std::string> words = args;
  std::vector<char*> argv{path.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn reports a program that cannot be run (missing, not executable, bad format).
  if (const int e = posix_spawn(&pid, path.c_str(), &actions.value, &attributes.value, argv.data(),
                                environ)) {
    return std::unexpected(std::strerror(e));
  }
  return static_cast<int>(pid);
}

}  // namespace morvala
