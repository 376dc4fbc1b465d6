#pragma once
// KeyStore: keeps the launcher key, the bearer token the site issues at sign-in.
//
// The key lives in `conta.dat` in the launcher data folder, protected for the current user, and
// in an in-memory copy that answers every later load. A file that does not open (another user
// or machine, damaged, empty, not UTF-8) is deleted by the load that finds it; an entry that is
// not a regular file is treated as no key and left alone. One lock guards
// the copy and is held through a whole load, so concurrent first loads read the file once.
// The key never appears in an error text, a log or anything the page receives.
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace morvala {

// How blobs are made and opened; the platform's protection by default, a stand-in in tests.
struct Protection {
  std::function<std::expected<std::string, std::string>(std::string_view plaintext)> protect;
  std::function<std::optional<std::string>(std::string_view blob)> unprotect;
};

// The user-scoped protection of the platform with the launcher's fixed entropy text.
Protection user_protection();

class KeyStore {
 public:
  // Keeps `conta.dat` in `folder`. `seen`, when given, is told each key that comes into memory
  // (loaded or saved), before it goes to the site: the support log keeps a site's echo of it out.
  KeyStore(std::filesystem::path folder, Protection protection,
           std::function<void(std::string_view key)> seen = {});

  // The key, or nothing when none is stored (never an error).
  std::optional<std::string> load();
  // Protects and writes the key, then keeps it in memory. The error is the text for the player.
  std::expected<void, std::string> save(const std::string& key);
  // Forgets the key in memory and deletes the file; failures are ignored.
  void erase();

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  Protection protection_;
  std::function<void(std::string_view key)> seen_;
  std::mutex mutex_;
  std::optional<std::string> copy_;  // guarded by mutex_
};

}  // namespace morvala
