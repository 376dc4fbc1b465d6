#include "registro/support_log.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/target_platform.h"

namespace morvala {

namespace {

// Longer lines are cut: a description from outside (a site's error text) must not fill the log.
constexpr std::size_t kLongestLine = 2048;
constexpr auto kExitWait = std::chrono::seconds(1);
constexpr auto kFlushWait = std::chrono::seconds(1);

std::filesystem::path older_file(const std::filesystem::path& file) {
  std::filesystem::path older = file;
  older += ".1";
  return older;
}

}  // namespace

struct SupportLog::Shared {
  SupportLogSettings settings;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  std::deque<std::string> secrets;  // kept out of the codes noted, the newest last
  std::uint64_t lost = 0;
  bool writing = false;
  bool stopping = false;
  bool ended = false;
  std::optional<std::uint64_t> size;  // of the current file, once known; writer thread only

  std::uint64_t current_size() const {
    std::error_code error;
    const auto known = std::filesystem::file_size(settings.file, error);
    return error ? 0 : known;
  }

  // Appends `chunk` (whole lines standing for `count` events); lines the disk refuses are counted
  // as lost.
  void append(std::string& chunk, std::uint64_t& count) {
    if (chunk.empty()) return;
    const auto& file = settings.file;
    auto written = settings.append(file, chunk);
    if (!written && !std::filesystem::exists(file.parent_path())) {
      // The data folder of a first start: the log may be its first file.
      std::error_code ignored;
      std::filesystem::create_directories(file.parent_path(), ignored);
      written = settings.append(file, chunk);
    }
    if (written) {
      *size += chunk.size();
    } else {
      size.reset();  // the file may hold part of it; ask again next time
      std::lock_guard lock(mutex);
      lost += count;  // the next batch ends with the count
    }
    chunk.clear();
    count = 0;
  }

  // Makes room for the next line: the current file becomes the older one. When the older one
  // cannot be replaced (a folder in its place; on Windows another program holding it open), the
  // current file starts over instead, so neither grows past its bound. False when neither can be
  // done: the file is full and stays so.
  bool turn_over(std::string& chunk, std::uint64_t& count) {
    const auto& file = settings.file;
    std::error_code ignored;
    std::filesystem::remove(older_file(file), ignored);
    if (!rename_entry(file, older_file(file))) {
      size = 0;
      return true;
    }
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) return false;
    size = 0;
    chunk += local_time_text(settings.clock->wall()) + " registro rotacao_falhou\n";
    ++count;
    return true;
  }

  // Writes `lines` (each with its line break), checking before each one that it leaves the file
  // within its bound, so a batch of any size never takes the file past it. The last line stands
  // for `last_stands_for` events (the count of lost lines it reports: lost itself, they are
  // counted again).
  void write(const std::vector<std::string>& lines, std::uint64_t last_stands_for) {
    std::string chunk;
    std::uint64_t count = 0;
    bool full = false;  // turning over failed in this batch: the rest of it is lost
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const std::uint64_t stands_for = i + 1 == lines.size() ? last_stands_for : 1;
      if (!size) size = current_size();
      if (*size + chunk.size() + line.size() > settings.rotate_at) {
        append(chunk, count);
        if (!size) size = current_size();
        if (*size > 0 && (full || !turn_over(chunk, count))) {
          full = true;
          std::lock_guard lock(mutex);
          lost += stands_for;
          continue;
        }
      }
      chunk += line;
      count += stands_for;
    }
    append(chunk, count);
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !queue.empty() || stopping; });
      if (queue.empty()) break;
      std::vector<std::string> lines;
      lines.reserve(queue.size() + 1);
      for (std::string& line : queue) lines.push_back(std::move(line) + "\n");
      // Lines are dropped only once the queue is full, so after those in it.
      std::uint64_t last_stands_for = 1;
      if (lost > 0) {
        lines.push_back(local_time_text(settings.clock->wall()) +
                        " registro linhas_perdidas=" + std::to_string(lost) + "\n");
        last_stands_for = std::exchange(lost, 0);
      }
      queue.clear();
      writing = true;
      lock.unlock();
      write(lines, last_stands_for);
      lock.lock();
      writing = false;
      changed.notify_all();
    }
    ended = true;
    changed.notify_all();
  }
};

SupportLog::SupportLog(SupportLogSettings settings) : shared_(std::make_shared<Shared>()) {
  if (!settings.append) settings.append = append_to_file;
  shared_->settings = std::move(settings);
  if (shared_->settings.file.empty()) return;
  // A file-size limit reached by the log loses lines; it must not end the launcher.
  fail_writes_past_size_limit();
  try {
    // The thread holds the shared record, so a writer held by the disk past the exit's wait
    // still has what it uses.
    std::thread([shared = shared_] { shared->run(); }).detach();
  } catch (const std::system_error&) {
    shared_->settings.file.clear();  // no thread, no log: the launcher runs without it
  }
}

SupportLog::~SupportLog() {
  std::unique_lock lock(shared_->mutex);
  if (shared_->settings.file.empty()) return;
  shared_->stopping = true;
  shared_->changed.notify_all();
  shared_->changed.wait_for(lock, kExitWait, [&] { return shared_->ended; });
}

void SupportLog::note(std::string_view event) const {
  // Set once at construction: an off log formats nothing.
  if (shared_->settings.file.empty()) return;
  std::string line = local_time_text(shared_->settings.clock->wall());
  line += ' ';
  const std::size_t room = kLongestLine - std::min(kLongestLine, line.size());
  for (char c : event.substr(0, room)) {
    line += c == '\n' || c == '\r' ? ' ' : c;
  }
  std::lock_guard lock(shared_->mutex);
  if (shared_->settings.file.empty() || shared_->stopping) return;
  if (shared_->queue.size() >= shared_->settings.queue_limit) {
    ++shared_->lost;
    return;
  }
  shared_->queue.push_back(std::move(line));
  shared_->changed.notify_all();
}

void SupportLog::flush() const {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, kFlushWait, [&] {
    return shared_->ended || (shared_->queue.empty() && !shared_->writing);
  });
}

void SupportLog::keep_out(std::string_view secret) const {
  // A sign-in keeps four, each run of the launcher uses a key or two: far more than a session has.
  constexpr std::size_t kKept = 64;
  if (secret.empty()) return;
  std::lock_guard lock(shared_->mutex);
  auto& secrets = shared_->secrets;
  if (std::ranges::find(secrets, secret) != secrets.end()) return;
  if (secrets.size() == kKept) secrets.pop_front();
  secrets.emplace_back(secret);
}

bool SupportLog::holds_secret(std::string_view text) const {
  std::lock_guard lock(shared_->mutex);
  return std::ranges::any_of(shared_->secrets, [text](const std::string& secret) {
    return text.find(secret) != std::string_view::npos;
  });
}

const std::filesystem::path& SupportLog::file() const { return shared_->settings.file; }

namespace {

// The lines of the last `reach` bytes of `path`; a first line the tail may have cut is left out.
std::vector<std::string> tail_lines(const std::filesystem::path& path, std::size_t reach) {
  std::vector<std::string> lines;
  const auto tail = read_file_tail(path, reach);
  if (!tail) return lines;
  std::string_view text = tail->bytes;
  if (!tail->from_start) {
    const auto first = text.find('\n');
    text.remove_prefix(first == std::string_view::npos ? text.size() : first + 1);
  }
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

}  // namespace

std::vector<std::string> last_log_lines(const std::filesystem::path& file, std::size_t count) {
  // Every line the writer puts down fits in kLongestLine and its break, so this much of a file's
  // end holds its last `count` lines, however long the file (one left by anything else is read
  // no further either).
  const std::size_t reach = count * (kLongestLine + 1);
  std::vector<std::string> lines = tail_lines(file, reach);
  if (lines.size() < count) {
    std::vector<std::string> older = tail_lines(older_file(file), reach);
    lines.insert(lines.begin(), std::make_move_iterator(older.begin()),
                 std::make_move_iterator(older.end()));
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
  return lines;
}

namespace {

// Whether `text` begins with a host (a name, or an address in brackets) and an optional port that
// run to its end or to a "/", "?" or "#".
bool starts_with_authority(std::string_view text) {
  std::size_t i = 0;
  if (text.starts_with('[')) {
    i = text.find(']');
    if (i == std::string_view::npos) return false;
    ++i;
  } else {
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                               text[i] == '-' || text[i] == '.' || text[i] == '_')) {
      ++i;
    }
    if (i == 0) return false;
  }
  if (i < text.size() && text[i] == ':') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  return i == text.size() || text[i] == '/' || text[i] == '?' || text[i] == '#';
}

}  // namespace

std::string address_for_log(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  // Credentials end at the "@" a host follows, whatever they hold (a password may hold "/",
  // "?", "#" or "@" written as is, which an address would otherwise end at). The launcher's own
  // addresses encode every "@" of a path or query; where two could end credentials, nothing of
  // the address is safe to say.
  std::size_t hosts_after = 0;
  std::size_t end_of_credentials = 0;
  for (auto at = url.find('@'); at != std::string_view::npos; at = url.find('@', at + 1)) {
    if (starts_with_authority(url.substr(at + 1))) {
      ++hosts_after;
      end_of_credentials = at + 1;
    }
  }
  if (hosts_after > 1) return "-";
  url.remove_prefix(end_of_credentials);
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t path = url.find('/');
  std::string_view authority = url.substr(0, path);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // An "@" left in the path ends credentials with no host after it: nothing of it is safe to say.
  if (path != std::string_view::npos && url.substr(path).find('@') != std::string_view::npos) {
    return "-";
  }
  std::string out(authority);
  if (path != std::string_view::npos) out += url.substr(path);
  return log_word(out.empty() ? "-" : out);
}

std::string log_word(std::string_view value) {
  bool plain = !value.empty();
  for (unsigned char c : value) {
    if (c <= ' ' || c == '"' || c == '\\' || c == 0x7f) plain = false;
  }
  if (plain) return std::string(value);
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < ' ' || c == 0x7f) {
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string code_for_log(std::string_view code, const SupportLog& log) {
  constexpr std::size_t kLongestCode = 40;
  const bool word =
      !code.empty() && code.size() <= kLongestCode && std::ranges::all_of(code, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
      });
  return word && !log.holds_secret(code) ? std::string(code) : std::string("outro");
}

}  // namespace morvala
