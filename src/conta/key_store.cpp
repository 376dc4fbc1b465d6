#include "conta/key_store.h"

#include <system_error>

#include "core/text.h"
#include "platform/files.h"
#include "platform/protection.h"
#include "platform/system_error_text.h"

namespace morvala {

namespace {

// Bound to every key blob; changing it makes existing key files unreadable.
constexpr std::string_view kEntropy = "Morvala|conta.dat|chave|v01";
static_assert(kEntropy.size() == 27);

// A sealed key is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxFileSize = 64 * 1024;

}  // namespace

Protection user_protection() {
  return Protection{
      .protect = [](std::string_view plaintext) { return protect_for_user(plaintext, kEntropy); },
      .unprotect = [](std::string_view blob) { return unprotect_for_user(blob, kEntropy); },
  };
}

KeyStore::KeyStore(std::filesystem::path folder, Protection protection,
                   std::function<void(std::string_view key)> seen)
    : folder_(std::move(folder)),
      file_(folder_ / "conta.dat"),
      protection_(std::move(protection)),
      seen_(std::move(seen)) {}

std::optional<std::string> KeyStore::load() {
  std::lock_guard lock(mutex_);
  if (copy_) return copy_;

  // Anything but a readable regular file (missing, a folder, a FIFO, a link) counts as no key
  // and is left alone; only a file that does not open is deleted.
  const auto blob = read_own_file(file_, kMaxFileSize);
  if (!blob) return std::nullopt;
  auto key = protection_.unprotect(*blob);
  if (!key || key->empty() || !valid_utf8(*key)) {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    return std::nullopt;
  }
  copy_ = std::move(*key);
  if (seen_) seen_(*copy_);
  return copy_;
}

std::expected<void, std::string> KeyStore::save(const std::string& key) {
  const auto blob = protection_.protect(key);
  if (!blob) return std::unexpected(std::string("Não foi possível cifrar a chave do launcher."));

  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return std::unexpected(system_error_text(ec));  // the system's words, unprefixed
  // Written beside the file and moved over it, so a failed write leaves the old key readable.
  if (auto written = replace_file(file_, *blob); !written) {
    return std::unexpected("Não foi possível gravar a chave do launcher: " + written.error());
  }
  std::lock_guard lock(mutex_);
  copy_ = key;
  if (seen_) seen_(key);
  return {};
}

void KeyStore::erase() {
  {
    std::lock_guard lock(mutex_);
    copy_.reset();
  }
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

}  // namespace morvala
