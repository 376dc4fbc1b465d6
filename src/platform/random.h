#pragma once
#include <cstddef>
#include <expected>
#include <string>

namespace morvala {

// `count` bytes from the operating system's cryptographic random source. The error is the
// system's description when the source cannot deliver.
std::expected<std::string, std::string> secure_random_bytes(std::size_t count);

}  // namespace morvala
