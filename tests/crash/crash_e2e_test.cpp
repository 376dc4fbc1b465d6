// Crash reports end to end: the headless launcher lists the crash folders of its LOCALAPPDATA
// and uploads them to the stand-in site, answering and emitting exactly what the page receives.
// The answers the page tests draw (tests/page/dados/crash-do-launcher.json) are checked here
// against the real ones.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <random>

#include "conta/key_store.h"
#include "core/identity.h"
#include "crash_test_support.h"
#include "headless_process.h"
#include "peer_ports.h"
#include "platform/target_platform.h"
#include "site_stand_in.h"
#include "support_log_check.h"
#include "temp_folder.h"

namespace morvala::test {
namespace {

using namespace std::chrono;

// A launcher process with a LOCALAPPDATA and a user config folder of its own, against `site`.
struct Launcher : HeadlessProcess {
  Launcher(const TempFolder& local, const TempFolder& config, const SiteStandIn& site)
      : HeadlessProcess(MORVALA_HEADLESS_CRASH_EXE, environment(local, config, site)) {}
  static std::vector<std::string> environment(const TempFolder& local, const TempFolder& config,
                                              const SiteStandIn& site) {
    // Set here too: the test writes the launcher key with the same user protection.
    ::setenv("LOCALAPPDATA", local.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    return {"LOCALAPPDATA=" + local.path().string(), "XDG_CONFIG_HOME=" + config.path().string(),
            peer_ports_variable({{"site", site.port()}})};
  }
};

std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

json page_answers() { return parse_json(read_file(MORVALA_PAGE_ANSWERS)).value_or(json()); }

// The "crash-envio" events of one upload, up to the one with `feito` equal to `total` (or the
// answer, when the upload ends before).
std::vector<json> upload_events(HeadlessProcess& launcher) {
  std::vector<json> events;
  for (;;) {
    const json line = launcher.event("crash-envio");
    if (!line.is_object()) break;
    events.push_back(line["payload"]);
    if (line["payload"]["feito"] == line["payload"]["total"]) break;
  }
  return events;
}

// An upload's progress: {0, total} first, then one event per whole percent, ending at the total.
void expect_upload_progress(const std::vector<json>& events) {
  ASSERT_GE(events.size(), 2u);
  const json total = events.front()["total"];
  EXPECT_EQ(events.front(), (json{{"feito", 0}, {"total", total}}));
  EXPECT_EQ(events.back(), (json{{"feito", total}, {"total", total}}));
  std::uint64_t last = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["total"], total);
    const auto percent = events[i]["feito"].get<std::uint64_t>() * 100 / total.get<std::uint64_t>();
    EXPECT_GT(percent, last) << i;
    last = percent;
  }
}

struct CrashEndToEnd : ::testing::Test {
  TempFolder local;
  TempFolder config;
  SiteStandIn site{{}};
  std::filesystem::path raiz = local / "Hogwarts Legacy" / "ArcaneMP" / "Saved" / "Crashes";
  std::filesystem::path data = local / "Morvala";

  // The crashes the page tests draw: two new ones (one from before 1970) and one sent already.
  void page_crashes() {
    make_crash_folder(
        raiz / "UECC-Windows-AAA",
        {{"UEMinidump.dmp", noise(3'000'000)},
         {"Hogwarts.log", "LogWindows: Error: Fatal error!"},
         {"CrashUserData.json", R"({"ErrorMessage": "Fatal error: acesso inválido"})"}},
        system_clock::time_point(milliseconds(1'741'194'180'000)));
    make_crash_folder(raiz / "UECC-Windows-BBB", {{"CrashContext.runtime-xml", "<x/>"}},
                      system_clock::time_point(-days(1)));
    make_crash_folder(raiz / "UECC-Windows-CCC", {{"UEMinidump.dmp.gzip", "gz"}},
                      system_clock::time_point(milliseconds(1'741'575'540'000)));
    write_file(data / "crashes-enviados.txt", "UECC-Windows-CCC\n");
  }

  std::string sign_in() {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string key = site.issue_key();
    KeyStore keys(data, user_protection());
    EXPECT_TRUE(keys.save(key));
    return key;
  }
};

TEST_F(CrashEndToEnd, ListsAndSendsAsThePageSeesIt) {
  page_crashes();
  const std::string key = sign_in();
  Launcher launcher(local, config, site);
  const json answers = page_answers();
  ASSERT_TRUE(answers.is_object()) << "the page's answers did not load";

  const json listed = launcher.call("crashes");
  ASSERT_EQ(listed["ok"], true) << listed;
  EXPECT_EQ(listed["value"], answers["crashes"]);

  const int id = launcher.send("enviar_crash", {{"id", "UECC-Windows-AAA"}, {"nota", " Abri. "}});
  const auto events = upload_events(launcher);
  expect_upload_progress(events);
  const json sent = launcher.answer(id);
  EXPECT_EQ(sent["ok"], true) << sent;
  EXPECT_EQ(sent["value"], false);
  // The page's recorded upload is one the launcher could have made.
  expect_upload_progress(answers["envio"].get<std::vector<json>>());

  const auto uploads = site.crash_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].body.size(), events.front()["total"].get<std::uint64_t>());
  EXPECT_EQ(unzip_test(uploads[0].body).status, 0);
  EXPECT_EQ(zip_names(uploads[0].body),
            (std::vector<std::string>{"CrashUserData.json", "Hogwarts.log", "UEMinidump.dmp",
                                      "relato.json"}));
  const auto request = site.server().requests_to("/api/launcher/crash").at(0);
  EXPECT_EQ(request.header("Authorization"), "Bearer " + key);
  EXPECT_EQ(request.header("User-Agent"),
            "MorvalaLauncher-" + std::string(shell_name()) + "/" + std::string(kVersion));

  // Listed as sent from now on; a second upload is a repeat.
  const json again = launcher.call("crashes");
  EXPECT_EQ(again["value"][1]["id"], "UECC-Windows-AAA");
  EXPECT_EQ(again["value"][1]["enviado"], true);
  EXPECT_EQ(launcher.call("enviar_crash", {{"id", "UECC-Windows-AAA"}, {"nota", ""}})["value"],
            true);

  const json gone = launcher.call("enviar_crash", {{"id", "UECC-Windows-ZZZ"}, {"nota", ""}});
  EXPECT_EQ(gone["error"], answers["semCrash"]) << gone;
  EXPECT_EQ(read_file(data / "crashes-enviados.txt"), "UECC-Windows-CCC\nUECC-Windows-AAA\n");

  // The upload in the log by its path alone: no key, no query, no note.
  const std::string log = support_log_text(data);
  EXPECT_NE(log.find(" pedido POST 127.0.0.1:" + std::to_string(site.port()) +
                     "/api/launcher/crash status=200 "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" comando enviar_crash ms="), std::string::npos) << log;
  expect_no_secret_in_log(data, {key, "crash=UECC", " Abri. "});
}

TEST_F(CrashEndToEnd, WithoutAKeyOneEventThenTheSignInError) {
  page_crashes();
  Launcher launcher(local, config, site);
  const json answers = page_answers();
  const int id = launcher.send("enviar_crash", {{"id", "UECC-Windows-BBB"}, {"nota", ""}});
  const json answer = launcher.answer(id);
  EXPECT_EQ(answer["error"], answers["semConta"]["erro"]) << answer;
  // The answer came after every event of its job: exactly one, the opening one.
  const json event = launcher.event("crash-envio", 0ms);
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["payload"]["feito"], 0);
  EXPECT_GT(event["payload"]["total"].get<std::uint64_t>(), 0u);
  EXPECT_TRUE(launcher.event("crash-envio", 0ms).is_null());
  EXPECT_EQ(answers["semConta"]["eventos"].size(), 1u);
  EXPECT_EQ(answers["semConta"]["eventos"][0]["feito"], 0);
  EXPECT_TRUE(site.server().requests().empty());
}

TEST_F(CrashEndToEnd, ASecondUploadWhileOneRunsIsRefused) {
  page_crashes();
  sign_in();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  site.server().on("POST", "/api/launcher/crash", Handler([released](const RecordedRequest&) {
                     released.wait();
                     return Reply::json(200, R"({"repetido": false})");
                   }));
  Launcher launcher(local, config, site);
  const int first = launcher.send("enviar_crash", {{"id", "UECC-Windows-AAA"}, {"nota", ""}});
  upload_events(launcher);  // the whole package went out: the site holds the answer now
  const json second = launcher.call("enviar_crash", {{"id", "UECC-Windows-BBB"}, {"nota", ""}});
  EXPECT_EQ(second["error"], page_answers()["enviando"]) << second;
  release.set_value();
  EXPECT_EQ(launcher.answer(first)["value"], false);
}

}  // namespace
}  // namespace morvala::test
