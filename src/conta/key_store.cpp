#include "conta/key_store.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/text.h"
#include "platform/data_folder.h"
#include "platform/protection.h"

namespace morvala {

namespace {

// Bound to every key blob; changing it makes existing key files unreadable.
constexpr std::string_view kEntropy = "Morvala|conta.dat|chave|v01";
static_assert(kEntropy.size() == 27);

std::string system_error_text() { return std::generic_category().message(errno); }

}  // namespace

Protection user_protection() {
  return Protection{
      .protect = [](std::string_view plaintext) { return protect_for_user(plaintext, kEntropy); },
      .unprotect = [](std::string_view blob) { return unprotect_for_user(blob, kEntropy); },
  };
}

KeyStore::KeyStore(std::filesystem::path folder, Protection protection)
    : folder_(std::move(folder)),
      file_(folder_ / "conta.dat"),
      protection_(std::move(protection)) {}

std::optional<std::string> KeyStore::load() {
  std::lock_guard lock(mutex_);
  if (copy_) return copy_;

  std::ifstream in(file_, std::ios::binary);
  if (!in) return std::nullopt;
  std::string blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  in.close();

  auto key = protection_.unprotect(blob);
  if (!key || key->empty() || !valid_utf8(*key)) {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    return std::nullopt;
  }
  copy_ = std::move(*key);
  return copy_;
}

std::expected<void, std::string> KeyStore::save(const std::string& key) {
  const auto blob = protection_.protect(key);
  if (!blob) return std::unexpected(std::string("Não foi possível cifrar a chave do launcher."));

  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return std::unexpected(ec.message());

  // Written beside the file and moved over it, so a failed write leaves the old key readable.
  const auto temp = std::filesystem::path(file_).concat(".tmp");
  const auto failed = [&](std::string reason) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected("Não foi possível gravar a chave do launcher: " + reason);
  };
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return failed(system_error_text());
    std::filesystem::permissions(
        temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    out.write(blob->data(), static_cast<std::streamsize>(blob->size()));
    out.close();
    if (!out) return failed(system_error_text());
  }
  std::filesystem::rename(temp, file_, ec);
  if (ec) return failed(ec.message());

  std::lock_guard lock(mutex_);
  copy_ = key;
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

KeyStore& KeyStore::shared() {
  static auto* store = new KeyStore(launcher_data_folder(), user_protection());
  return *store;
}

}  // namespace morvala
