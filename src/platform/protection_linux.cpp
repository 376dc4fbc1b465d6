// User-scoped protection on Linux: AES-256-GCM under a per-user key file.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/protection.h"
#include "platform/random.h"

namespace morvala {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Closes a file descriptor when it goes out of scope.
struct Fd {
  int fd;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::filesystem::path config_folder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return config;
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    return std::filesystem::path(home) / ".config";
  }
  return {};
}

std::filesystem::path key_file() {
  const auto folder = config_folder();
  return folder.empty() ? folder : folder / "Morvala" / "chave-local";
}

// The 32-byte key of a key file. Only a regular file is read (a link, a FIFO or a device is not
// ours and is never followed or waited on), and a file that others may read or write is first
// made the user's alone again.
std::optional<std::string> read_key(const std::filesystem::path& file) {
  const Fd owner(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  const int fd = owner.fd;
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if ((info.st_mode & 07177) != 0) ::fchmod(fd, 0600);
  std::string key(kKeySize + 1, '\0');
  std::size_t got = 0;
  while (got < key.size()) {
    const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != kKeySize) return std::nullopt;
  key.resize(kKeySize);
  return key;
}

// The user's key, made on first use. A new key file is written beside the final name and linked
// into place, so two launchers starting together end up with the same key.
std::expected<std::string, std::string> load_or_create_key() {
  const auto file = key_file();
  if (file.empty()) return std::unexpected(std::string("pasta de configuração desconhecida"));
  if (auto key = read_key(file)) return *key;

  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  ::chmod(file.parent_path().c_str(), 0700);
  auto key = secure_random_bytes(kKeySize);
  if (!key) return std::unexpected(key.error());

  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  const bool written = ::write(fd, key->data(), key->size()) == static_cast<ssize_t>(key->size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(std::string("não foi possível gravar a chave local"));
  }
  if (::link(temp.c_str(), file.c_str()) != 0) {
    // Another process made it first, or the existing file is damaged: a damaged key opens
    // nothing, so it is replaced.
    if (auto existing = read_key(file)) {
      ::unlink(temp.c_str());
      return *existing;
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
      const std::string reason = std::strerror(errno);
      ::unlink(temp.c_str());
      return std::unexpected(reason);
    }
    return *key;
  }
  ::unlink(temp.c_str());
  return *key;
}

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

}  // namespace

std::expected<std::string, std::string> protect_for_user(std::string_view plaintext,
                                                         std::string_view entropy) {
  const auto key = load_or_create_key();
  if (!key) return std::unexpected(key.error());
  auto nonce = secure_random_bytes(kNonceSize);
  if (!nonce) return std::unexpected(nonce.error());

  std::string blob = *nonce;
  blob.resize(kNonceSize + plaintext.size() + kTagSize);
  Cipher ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  int final_length = 0;
  const bool ok =
      ctx &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(*key), bytes(*nonce)) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(entropy),
                        static_cast<int>(entropy.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), bytes(blob) + kNonceSize, &length, bytes(plaintext),
                        static_cast<int>(plaintext.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), bytes(blob) + kNonceSize + length, &final_length) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          bytes(blob) + kNonceSize + plaintext.size()) == 1;
  if (!ok) return std::unexpected(std::string("falha da cifra"));
  return blob;
}

std::optional<std::string> unprotect_for_user(std::string_view blob, std::string_view entropy) {
  if (blob.size() < kNonceSize + kTagSize) return std::nullopt;
  const auto file = key_file();
  if (file.empty()) return std::nullopt;
  const auto key = read_key(file);
  if (!key) return std::nullopt;

  const std::string_view nonce = blob.substr(0, kNonceSize);
  const std::string_view sealed = blob.substr(kNonceSize, blob.size() - kNonceSize - kTagSize);
  std::string tag(blob.substr(blob.size() - kTagSize));
  std::string plaintext(sealed.size(), '\0');
  Cipher ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  int final_length = 0;
  const bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(*key), bytes(nonce)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(entropy),
                        static_cast<int>(entropy.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), bytes(plaintext), &length, bytes(sealed),
                        static_cast<int>(sealed.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), bytes(plaintext) + length, &final_length) == 1;
  if (!ok) return std::nullopt;
  return plaintext;
}

}  // namespace morvala
