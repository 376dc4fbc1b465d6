#include "registro/support_log.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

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
  std::uint64_t lost = 0;
  bool writing = false;
  bool stopping = false;
  bool ended = false;
  std::optional<std::uint64_t> size;  // of the current file, once known

  void write(const std::string& text) {
    const auto& file = settings.file;
    if (!size) {
      std::error_code error;
      const auto known = std::filesystem::file_size(file, error);
      size = error ? 0 : known;
    }
    if (*size > 0 && *size + text.size() > settings.rotate_at) {
      std::error_code ignored;
      std::filesystem::remove(older_file(file), ignored);
      (void)rename_entry(file, older_file(file));
      size = 0;
    }
    auto written = settings.append(file, text);
    if (!written && !std::filesystem::exists(file.parent_path())) {
      // The data folder of a first start: the log may be its first file.
      std::error_code ignored;
      std::filesystem::create_directories(file.parent_path(), ignored);
      written = settings.append(file, text);
    }
    if (written) {
      *size += text.size();
    } else {
      size.reset();  // the file may hold part of it; ask again next time
      std::lock_guard lock(mutex);
      // Every line of the batch is lost; the next batch ends with the count.
      for (char c : text) lost += c == '\n';
    }
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !queue.empty() || stopping; });
      if (queue.empty()) break;
      std::string text;
      for (const std::string& line : queue) text += line + "\n";
      // Lines are dropped only once the queue is full, so after those in it.
      if (lost > 0) {
        text += local_time_text(settings.clock->wall()) +
                " registro linhas_perdidas=" + std::to_string(lost) + "\n";
        lost = 0;
      }
      queue.clear();
      writing = true;
      lock.unlock();
      write(text);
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

const std::filesystem::path& SupportLog::file() const { return shared_->settings.file; }

std::vector<std::string> last_log_lines(const std::filesystem::path& file, std::size_t count) {
  std::vector<std::string> lines;
  for (const auto& path : {older_file(file), file}) {
    const auto text = read_own_file(path, std::size_t{4} << 20);
    if (!text) continue;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      lines.emplace_back(*text, start, end - start);
      start = end + 1;
    }
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
  return lines;
}

std::string address_for_log(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t path = url.find('/');
  std::string_view authority = url.substr(0, path);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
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

std::string code_for_log(std::string_view code) {
  constexpr std::size_t kLongestCode = 40;
  const bool word =
      !code.empty() && code.size() <= kLongestCode && std::ranges::all_of(code, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
      });
  return word ? std::string(code) : std::string("outro");
}

}  // namespace morvala
