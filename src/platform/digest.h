#pragma once
// Digests and encodings of bytes: SHA-256 (whole or piece by piece), lower-case hexadecimal and
// URL-safe base64.
#include <memory>
#include <string>
#include <string_view>

namespace morvala {

// The 32-byte SHA-256 digest of `data`.
std::string sha256(std::string_view data);

// SHA-256 fed piece by piece, for data read or received in pieces (files of any size). One
// thread at a time; `finish` ends it.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view piece);
  // The 32-byte digest of everything fed so far. Call once.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Each byte as two lower-case hexadecimal digits.
std::string hex_lower(std::string_view bytes);

// URL-safe base64 (A-Z, a-z, 0-9, "-", "_") without padding.
std::string base64url(std::string_view bytes);

// Whether two secrets are equal, taking the same time wherever they differ (only their lengths,
// which are not secret, end the comparison early).
bool same_secret(std::string_view a, std::string_view b);

}  // namespace morvala
