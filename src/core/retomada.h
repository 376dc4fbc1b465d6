#pragma once
// Resuming a download after its connection drops: the waits before each new attempt.
//
// A dropped or stalled transfer of a large file is tried again with `Range` from where it
// stopped, after each of these waits in turn; when they are spent, the last failure stands.
// The waits run on the operation's clock and end at once on its cancel token.
#include <array>
#include <chrono>

namespace morvala {

inline constexpr std::array<std::chrono::seconds, 3> kEsperasDeRetomada{
    std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(8)};

}  // namespace morvala
