#pragma once
// SupportLog: the launcher's small log for staff, `morvala.log` in the data folder.
//
// One line per event: the local time with its offset, then the event's words. Lines carry what
// staff need to follow a player's session (start, commands, requests, the queue channel, install
// phases, the game, update steps, the exit) and never a secret: callers hand in names, codes,
// hosts and paths, and `address_for_log` strips what an address may carry besides.
//
// Writing never holds the caller: `note` formats the line and queues it; one writer thread
// appends the queue to the file. When the queue is full or the disk refuses a write, lines are
// lost (a line after the next ones written says how many); a command never fails because of the
// log. Before each line that would take the file past its size limit, the file becomes
// `morvala.log.1` (replacing the older one); when the older one cannot be replaced, the file
// starts over instead (its first line says so), and when that fails too the lines are lost and
// counted, so neither file ever passes the limit.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace morvala {

inline constexpr std::string_view kArquivoLog = "morvala.log";
inline constexpr std::string_view kArquivoLogAnterior = "morvala.log.1";

struct SupportLogSettings {
  // Empty: the log is off and every note is dropped at once.
  std::filesystem::path file;
  Clock* clock = &system_clock();
  std::uint64_t rotate_at = 1 << 20;
  std::size_t queue_limit = 2000;
  // How a batch of lines reaches the file (tests hold or fail it); the error is ignored.
  std::function<std::expected<void, std::string>(const std::filesystem::path&, std::string_view)>
      append;
};

class SupportLog {
 public:
  explicit SupportLog(SupportLogSettings settings);
  // Writes what is queued, waiting for the disk at most about a second.
  ~SupportLog();
  SupportLog(const SupportLog&) = delete;
  SupportLog& operator=(const SupportLog&) = delete;

  // Queues one event; any thread, never waits for the disk. Line breaks in `event` become spaces.
  void note(std::string_view event) const;
  // Keeps `secret` (a sign-in's code or verifier, the key: what the launcher sends the site) out
  // of the error codes the log notes: a site may answer with an error whose code echoes it, and
  // such a code has the shape of any other. The most recent secrets are kept; any thread.
  void keep_out(std::string_view secret) const;
  // Whether `text` holds a secret kept out.
  bool holds_secret(std::string_view text) const;
  // Waits until every line queued before the call was written or lost (tests, diagnostics).
  void flush() const;
  const std::filesystem::path& file() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// The last `count` lines of the log (the older file first, then the current one), read from the
// files' ends: however long they are, only that much of them is read.
std::vector<std::string> last_log_lines(const std::filesystem::path& file, std::size_t count);

// "host/path" of an address, without scheme, credentials, port, query or fragment: what a log
// line may say of a request.
std::string address_for_log(std::string_view url);

// A value as one word of a line: as it is when it has no space, quote or control character,
// else in double quotes with those escaped.
std::string log_word(std::string_view value);

// An error's code as a line may say it: the code when it is a short word (1 to 40 ASCII letters,
// digits, "_" or "-") that holds none of the secrets `log` keeps out, else "outro". A site's code
// passes through the launcher unchanged, and a site that echoes what it was sent there (a sign-in
// code, a key) must not put it in the log.
std::string code_for_log(std::string_view code, const SupportLog& log);

}  // namespace morvala
