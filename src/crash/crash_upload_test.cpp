/*
 * Feeds ProgressoDoEnvio byte counts by hand, with no upload behind it, and compares the {feito,
 * total} pairs it emits with the expected ones. Recorded supplies the Emit and keeps the pairs in
 * order. inicio() runs before the first count, so the first pair is the opening one with 0 bytes.
 */
#include "crash/crash_upload.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

// The lambda keeps a pointer to this object, so a Recorded must stay in place for as long as the
// Emit it gave out is in use.
struct Recorded {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> events;
  Emit emit() {
    return [this](const std::string& name, const json& payload) {
      EXPECT_EQ(name, "crash-envio");
      // Looks at the serialised text because lookups by name, as below, could not tell which
      // member comes first.
      EXPECT_EQ(dump_json(payload).find("{\"feito\":"), 0u) << "members in order";
      events.emplace_back(payload.at("feito").get<std::uint64_t>(),
                          payload.at("total").get<std::uint64_t>());
    };
  }
};

TEST(CrashUpload, ProgressOnlyOnWholePercentChangesEndingAtTheTotal) {
  struct Case {
    const char* name;
    std::uint64_t total;
    std::vector<std::uint64_t> reads;  // bytes handed over so far, at each read of the body
    std::vector<std::pair<std::uint64_t, std::uint64_t>> events;
  } const cases[] = {
      {"below one percent says nothing",
       1000,
       {5, 9, 10, 19, 25, 1000},
       {{0, 1000}, {10, 1000}, {25, 1000}, {1000, 1000}}},
      {"one read for all", 70'000, {70'000}, {{0, 70'000}, {70'000, 70'000}}},
      {"small package: every byte a step", 3, {1, 2, 3}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
      // Rewound by the HTTP client (a retry): the percentage went back, so it is told again.
      {"a rewind",
       200,
       {100, 0, 100, 200},
       {{0, 200}, {100, 200}, {0, 200}, {100, 200}, {200, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded;
    ProgressoDoEnvio progresso(c.total, recorded.emit());
    progresso.inicio();
    // With a total of 1000, 5 and 9 are still 0 percent and 19 is still 1, so only 10, 25 and 1000
    // add an event.
    for (std::uint64_t feito : c.reads) progresso(feito, c.total);
    EXPECT_EQ(recorded.events, c.events);
  }
}

TEST(CrashUpload, AtMostOneHundredAndOneEventsForABigPackage) {
  Recorded recorded;
  const std::uint64_t total = 40'000'000;
  ProgressoDoEnvio progresso(total, recorded.emit());
  progresso.inicio();
  // One step is about 0.04 percent of the total, so no percentage is jumped over. The loop ends at
  // 39,993,344 bytes, still 99 percent, and the call after it brings the hundredth.
  for (std::uint64_t feito = 16'384; feito < total; feito += 16'384) progresso(feito, total);
  progresso(total, total);
  ASSERT_EQ(recorded.events.size(), 101u);
  for (std::size_t i = 1; i < recorded.events.size(); ++i) {
    // Event 0 is the opening one, so the index of an event is also its percentage.
    EXPECT_EQ(recorded.events[i].first * 100 / total, i) << "one event per whole percent";
  }
  EXPECT_EQ(recorded.events.back(), std::make_pair(total, total));
}

}  // namespace
}  // namespace morvala
