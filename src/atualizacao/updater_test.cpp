/*
 * Exercises the update check and the update install against a local HTTPS server that serves a
 * manifest and an installer signed with test keys. Apart from the endpoint table, the tests build
 * a Host, arrange what its server answers or what the signature says, and then call
 * `check_for_update` or `install_update`. An InstallRecord supplies the callbacks of an install
 * and keeps what they were told, so that progress, waits and started files can be compared
 * afterwards. The clock is replaced in the installs: one clock ends waits at once, the other moves
 * only when the test advances it. Signature, route and settings have to be arranged before the
 * offer and the steps are built, because both are snapshots.
 */
#include "atualizacao/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "atualizacao/minisign.h"
#include "connect_proxy.h"
#include "file_host.h"
#include "minisign_signer.h"
#include "pattern.h"
#include "platform/target_platform.h"
#include "site/site_client.h"
#include "tcp_peer.h"
#include "temp_folder.h"
#include "test_clock.h"
#include "test_server.h"

namespace morvala {
namespace {

using test::base64_encode;
using test::minisign_sign;
using test::read_file;
using test::Reply;
using test::Stream;
using test::TempFolder;
using test::TestServer;
using test::write_file;
namespace fs = std::filesystem;

// Folder of the key files, given by the build. `update.pub` and `update.key` are the pair the
// settings trust; `outra.key` signs as a stranger.
const fs::path kKeys = MORVALA_UPDATE_KEYS;
// Serves both as the route on the server and as the end of the offered address. Its last segment
// must stay equal to the `arquivo:` name in `kComentario`, and its version equal to the `versao:`
// there, or every successful install below is refused.
constexpr std::string_view kInstallerPath = "/launcher/Morvala_0.6.0_x64-setup.exe";
// The trusted comment the publisher signs the offered installer with.
const std::string kComentario = "versao:0.6.0 arquivo:Morvala_0.6.0_x64-setup.exe";

// Built on the first call and shared until the process ends. Some tests first reach it from a
// `std::async` thread, which is fine because the initialisation of a local static is thread-safe.
HttpAgent& agent() {
  static const auto shared = make_http_agent({.trust = TlsTrust{std::string(test::test_ca_pem())}});
  return *shared;
}

// The only platform entry is the one `release_platform()` names, so the same test works on each
// system it is built for. Entries for another system are built by hand in the check test.
std::string manifest(const std::string& version, const std::string& url,
                     const std::string& signature) {
  return json{
      {"version", version},
      {"notes", "Notas."},
      {"pub_date", "2025-05-01T12:00:00Z"},
      {"platforms", {{std::string(release_platform()), {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// A file host with a manifest and a signed installer, and the settings that trust its key.
struct Host {
  // Member order matters here: the initialisers of `installer` and `settings` use `files` and
  // `server`, which therefore have to be declared, and so constructed, before them.
  TestServer server;
  TempFolder files;
  fs::path installer = files / "setup.exe";
  // 307,203 bytes: long enough that four answers cut at 50,000 bytes reach only 200,000, and not a
  // multiple of 1024, so the last piece is a partial one.
  std::string content = test::pattern_bytes(0, 300 * 1024 + 3);
  std::string signature;  // the manifest's text: base64 of the .minisig
  // The key setting is base64 over the whole text of the `.pub` file, comment line included, not
  // just its key line.
  UpdateSettings settings{.endpoint = server.url() + "/launcher/latest.json",
                          .public_key = base64_encode(read_file(kKeys / "update.pub"))};

  // The file has to be on disk before it is signed, since the signer is given its path and not its
  // bytes.
  Host() {
    write_file(installer, content);
    signature = base64_encode(minisign_sign(kKeys / "update.key", installer, kComentario));
  }
  std::string installer_url() const { return server.url() + std::string(kInstallerPath); }
  // The manifest text is built here with the signature of this moment; a signature replaced later
  // is not in the answer until `publish` is called again.
  void publish(const std::string& version) {
    server.on("GET", "/launcher/latest.json",
              Reply::json(200, manifest(version, installer_url(), signature)));
  }
  // Gives the offer directly, so install tests need no manifest request. It reads `signature` when
  // called, which is why a case that replaces the signature must do so first.
  UpdateOffer offer() const {
    return UpdateOffer{
        .versao = "0.6.0", .atual = "0.5.4", .url = installer_url(), .signature = signature};
  }
};

// The endpoint keeps the scheme, host and port of the download address and replaces all that
// follows. So port 27889 survives, while `/arcanemp/x.zip` and `?v=1` do not, and an address
// without a path works too.
TEST(Updater, DefaultEndpointIsBesideTheClientDownload) {
  struct Case {
    const char* download;
    const char* endpoint;
  };
  const Case cases[] = {
      {"https://arquivos.morvala.com.br/arcanemp/ArcaneMP-morvala-1.15.1.zip",
       "https://arquivos.morvala.com.br/launcher/latest.json"},
      {"https://127.0.0.1:27889/arcanemp/x.zip", "https://127.0.0.1:27889/launcher/latest.json"},
      {"https://arquivos.morvala.com.br?v=1",
       "https://arquivos.morvala.com.br/launcher/latest.json"},
      {"https://arquivos.morvala.com.br", "https://arquivos.morvala.com.br/launcher/latest.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.download);
    EXPECT_EQ(default_update_endpoint(c.download), c.endpoint);
    EXPECT_EQ(with_default_endpoint({}, c.download).endpoint, c.endpoint);
  }
  // An endpoint already set wins: the default fills in only an empty one.
  EXPECT_EQ(with_default_endpoint({.endpoint = "https://outro/x.json"}, cases[0].download).endpoint,
            "https://outro/x.json");
}

// Runs one table of server answers against a launcher that says it is 0.5.4. An answer ends in one
// of three ways: an error text, no offer, or an offer that carries the manifest's values
// unchanged.
TEST(Updater, CheckComparesTheManifestVersionWithTheRunningOne) {
  Host host;
  struct Case {
    std::string name;
    Reply reply;
    std::string expected;  // "null", a version offered, or the error's beginning
  };
  const std::string url = host.installer_url();
  const std::string sig = host.signature;
  // A manifest with an installer for the other system only.
  const std::string other =
      release_platform() == std::string_view("windows-x86_64") ? "linux-x86_64" : "windows-x86_64";
  // Used with both 0.5.4 and 0.6.0: a missing installer for this platform is an error only when
  // the manifest announces something newer.
  const auto only_other = [&](const std::string& version) {
    return json{{"version", version}, {"platforms", {{other, {{"url", url}, {"signature", sig}}}}}}
        .dump();
  };
  // This platform's entry beside a malformed one of the other system, and the other way round.
  const json mine = {{"url", url}, {"signature", sig}};
  // Wrong in two ways: the address is not https and there is no signature. The error expected
  // below names the address.
  const json broken = {{"url", "http://x/y"}};
  const std::string other_broken =
      json{{"version", "0.6.0"},
           {"platforms", {{std::string(release_platform()), mine}, {other, broken}}}}
          .dump();
  const std::string mine_broken =
      json{{"version", "0.6.0"},
           {"platforms", {{std::string(release_platform()), broken}, {other, mine}}}}
          .dump();
  // The version rows follow semantic versioning. 0.5.10 is newer than 0.5.4 because parts compare
  // as numbers, though as text it would sort before it. 0.5.4-rc.1 comes before 0.5.4, 0.5.5-rc.1
  // comes after it, and the build metadata in 0.5.4+7 does not count. The size row is one byte
  // over `kMaxManifest`. Expected texts that end in an open parenthesis leave out the transport's
  // own reason, which varies.
  const Case cases[] = {
      {"same version", Reply::json(200, manifest("0.5.4", url, sig)), "null"},
      {"older", Reply::json(200, manifest("0.5.3", url, sig)), "null"},
      {"newer", Reply::json(200, manifest("0.6.0", url, sig)), "0.6.0"},
      {"newer patch past one digit", Reply::json(200, manifest("0.5.10", url, sig)), "0.5.10"},
      {"pre-release of the running version", Reply::json(200, manifest("0.5.4-rc.1", url, sig)),
       "null"},
      {"pre-release of a newer one", Reply::json(200, manifest("0.5.5-rc.1", url, sig)),
       "0.5.5-rc.1"},
      {"build metadata only", Reply::json(200, manifest("0.5.4+7", url, sig)), "null"},
      {"same version, not for this platform", Reply::json(200, only_other("0.5.4")), "null"},
      {"newer, not for this platform", Reply::json(200, only_other("0.6.0")),
       "O manifesto de versão do launcher não traz o instalador para " +
           std::string(release_platform()) + "."},
      {"newer, another platform's entry malformed", Reply::json(200, other_broken), "0.6.0"},
      {"newer, this platform's entry malformed", Reply::json(200, mine_broken),
       "O manifesto de versão do launcher é inválido: a plataforma \"" +
           std::string(release_platform()) + "\" tem um endereço que não é https."},
      {"missing", Reply::json(404, R"({"erro":"não há"})"),
       "O servidor de atualizações respondeu com o erro 404."},
      {"server error", Reply{.status = 503},
       "O servidor de atualizações respondeu com o erro 503."},
      {"not JSON", Reply{.body = "<html>oi</html>"},
       "O manifesto de versão do launcher é inválido: não é um objeto JSON."},
      {"version not semantic", Reply::json(200, manifest("0.6", url, sig)),
       "O manifesto de versão do launcher é inválido: \"0.6\" não é uma versão semântica."},
      {"over 1 MiB", Reply{.body = std::string(kMaxManifest + 1, ' ')},
       "O manifesto de versão do launcher é grande demais."},
      {"cut short", Reply{.body = manifest("0.6.0", url, sig), .action = Reply::Action::truncate},
       "O manifesto de versão do launcher chegou incompleto ("},
      {"no answer", Reply{.action = Reply::Action::close},
       "Não foi possível buscar a versão mais recente do launcher ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same route is registered anew for each row, so the latest reply has to replace the one
    // before it.
    host.server.on("GET", "/launcher/latest.json", c.reply);
    const auto checked = check_for_update(agent(), host.settings, "0.5.4");
    if (!checked) {
      // Compared by its beginning, since some errors go on with a reason from the transport.
      EXPECT_TRUE(checked.error().starts_with(c.expected)) << checked.error();
      // Marks rows that wanted an answer, either "null" or a version starting with "0.", so that
      // an error there is shown as the wrong kind of outcome.
      EXPECT_FALSE(c.expected == "null" || c.expected.starts_with("0.")) << checked.error();
    } else if (!*checked) {
      EXPECT_EQ("null", c.expected);
    } else {
      EXPECT_EQ((*checked)->versao, c.expected);
      EXPECT_EQ((*checked)->atual, "0.5.4");
      EXPECT_EQ((*checked)->url, url);
      EXPECT_EQ((*checked)->signature, sig);
    }
  }
}

// A newer version is published, so the key is the only thing that can stop the check. With an
// unusable key the server must not see a single request.
TEST(Updater, CheckNeedsAUsableKeyBeforeAnyRequest) {
  Host host;
  host.publish("0.6.0");
  const std::string key_file = read_file(kKeys / "update.pub");
  struct Case {
    std::string name;
    std::string key;
    std::string expected;  // "" when the check goes on
  };
  // The fourth row drops everything up to the first line break, which leaves the key line without
  // its comment line. The last row shows that white space around the base64 text is tolerated.
  const Case cases[] = {
      {"empty", "", "Este launcher foi construído sem a chave que confere as atualizações."},
      {"blank", " \n", "Este launcher foi construído sem a chave que confere as atualizações."},
      {"not base64", "chave?",
       "A chave que confere as atualizações deste launcher é inválida (não é base64)."},
      {"the key line alone", base64_encode(key_file.substr(key_file.find('\n') + 1)),
       "A chave que confere as atualizações deste launcher é inválida (falta a linha "
       "\"untrusted comment: \")."},
      {"as built, with a line break around it", "\n" + base64_encode(key_file) + "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the requests of earlier rows, so the emptiness check below speaks of this row alone.
    host.server.clear_records();
    // A copy, so that the host keeps its own key for the length check after the loop.
    UpdateSettings settings = host.settings;
    settings.public_key = c.key;
    const auto checked = check_for_update(agent(), settings, "0.5.4");
    if (c.expected.empty()) {
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_TRUE(checked->has_value());
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.expected);
      EXPECT_TRUE(host.server.requests().empty());
    }
  }
  // The 152-character text of a key file as minisign writes it.
  EXPECT_EQ(host.settings.public_key.size(), 152u);
}

// Hands requests on to the test agent after noting them; shortens the overall limit so that the
// time-out path runs in a moment.
struct ShortLimitAgent final : HttpAgent {
  // Holds the requests as the checker made them, before the limit is shortened.
  std::vector<HttpRequest> seen;
  // Notes the request first and alters only a copy. That way the test can assert the real limit of
  // 20 seconds while the transfer gives up after 1.5 seconds.
  HttpStreamOutcome stream(const HttpRequest& request, const HttpSink& sink) override {
    seen.push_back(request);
    HttpRequest shorter = request;
    // Long enough for the TLS handshake and the request to reach the host on a loaded machine.
    shorter.limits.overall = std::chrono::milliseconds(1500);
    return agent().stream(shorter, sink);
  }
};

// The host accepts the request and then hangs, so the check can end only through its overall
// limit.
TEST(Updater, TheManifestRequestHasTwentySecondsAndNamesTheLauncher) {
  Host host;
  host.server.on("GET", "/launcher/latest.json", Reply{.action = Reply::Action::hang});
  ShortLimitAgent spy;
  const auto checked = check_for_update(spy, host.settings, "0.5.4");
  ASSERT_FALSE(checked);
  EXPECT_TRUE(
      checked.error().starts_with("Não foi possível buscar a versão mais recente do "
                                  "launcher ("))
      << checked.error();
  // A single request: a manifest check that timed out is not tried again.
  ASSERT_EQ(spy.seen.size(), 1u);
  const HttpRequest& sent = spy.seen[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.url, host.settings.endpoint);
  EXPECT_EQ(sent.limits.overall, std::chrono::seconds(20));
  EXPECT_EQ(sent.limits.connect, std::chrono::seconds(20));
  // The headers are read from what the server received, which shows that they really went over the
  // wire.
  const auto recorded = host.server.requests_to("/launcher/latest.json");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].header("User-Agent"), launcher_user_agent());
  EXPECT_EQ(recorded[0].header("Accept"), "application/json");
}

// A clock whose waits end at once (each recorded), for installs whose drops are not the point.
struct ImmediateClock final : Clock {
  std::vector<Duration> sleeps;
  // Time stands still at the epoch, even across a sleep.
  std::chrono::steady_clock::time_point now() const override { return {}; }
  std::chrono::system_clock::time_point wall() const override { return {}; }
  // Returns false when a stop was requested, which tells the caller that the wait was broken off
  // and it should not go on.
  bool sleep_for(Duration duration, std::stop_token stop) override {
    sleeps.push_back(duration);
    return !stop.stop_requested();
  }
};

// What an install did: the progress it reported, the waits it announced and what it asked to
// start.
struct InstallRecord {
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  std::vector<std::pair<std::uint64_t, std::chrono::seconds>> waits;
  std::vector<bool> never_connected;  // as each wait was told
  ImmediateClock immediate;
  // Points into this same object by default, and the callbacks of `steps` hold `this`. A record
  // must therefore stay in place and outlive the install that uses it.
  Clock* clock = &immediate;
  std::stop_source stop;
  std::vector<fs::path> started;
  std::vector<std::string> started_content;  // the file's bytes when it was started
  // When set, the start callback fails with this text.
  std::optional<std::string> start_fails;

  // The clock pointer is read here, so a test that wants another clock has to set `clock` before
  // calling this. The stop token stays tied to `stop`, so a stop requested later still reaches the
  // install.
  InstallSteps steps(const fs::path& folder) {
    return InstallSteps{
        .folder = folder,
        .progress =
            [this](std::uint64_t feito, std::optional<std::uint64_t> total) {
              progress.emplace_back(feito, total);
            },
        .start = [this](const fs::path& installer) -> std::expected<void, std::string> {
          started.push_back(installer);
          // Read at the moment of the start, so a test can tell that the file was complete by then
          // and not only once the install had returned.
          started_content.push_back(read_file(installer));
          // Checked after the recording, so a start that fails still counts as one that was tried.
          if (start_fails) return std::unexpected(*start_fails);
          return {};
        },
        .clock = clock,
        .waiting =
            [this](std::uint64_t feito, std::optional<std::uint64_t>, std::chrono::seconds wait,
                   bool never) {
              waits.emplace_back(feito, wait);
              // Filled together with `waits`, so the same index in both lists belongs to the same
              // wait.
              never_connected.push_back(never);
            },
        .stop = stop.get_token(),
    };
  }
};

// Looks at the path itself and does not follow a symbolic link, so a link would not pass with the
// permissions of its target.
fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::mask;
}

// Goes through the four combinations of an announced or unknown length with a prehashed or legacy
// signature. The result must be the same for all of them, except for the total that progress
// reports.
TEST(Updater, InstallSavesVerifiesAndStartsTheInstaller) {
  for (const bool announce : {true, false}) {
    for (const bool legacy : {false, true}) {
      SCOPED_TRACE(std::string(announce ? "with" : "without") + " a length, " +
                   (legacy ? "legacy" : "prehashed"));
      Host host;
      if (legacy) {
        // Replaces the signature the Host made; `offer()` is called further down and picks up this
        // one.
        host.signature =
            base64_encode(minisign_sign(kKeys / "update.key", host.installer, kComentario, true));
      }
      host.server.on("GET", std::string(kInstallerPath),
                     Reply::streamed({.file = host.installer, .announce_length = announce}));
      TempFolder data;
      const fs::path folder = data / "Morvala" / "atualizacao";
      // What an earlier update left behind goes first.
      write_file(folder / "antigo.exe", "velho");
      // Opens the folder to group and others on purpose, so that the owner-only mode expected
      // afterwards can only come from the install.
      fs::permissions(folder,
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

      InstallRecord record;
      const auto installed =
          install_update(agent(), host.settings, host.offer(), record.steps(folder));
      ASSERT_TRUE(installed) << installed.error();

      const fs::path expected = folder / "Morvala-atualizacao.exe";
      ASSERT_EQ(record.started, std::vector<fs::path>{expected});
      EXPECT_EQ(record.started_content[0], host.content);
      EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
      EXPECT_EQ(mode_of(expected), fs::perms::owner_all);
      EXPECT_FALSE(fs::exists(folder / "antigo.exe"));

      ASSERT_FALSE(record.progress.empty());
      std::uint64_t last = 0;
      for (const auto& [feito, total] : record.progress) {
        // Strictly greater, starting from 0: a report of zero bytes, a repeated value or a step
        // back would fail.
        EXPECT_GT(feito, last);
        last = feito;
        // Without an announced length the total stays empty; it is not reported as 0 or guessed.
        EXPECT_EQ(total,
                  announce ? std::optional<std::uint64_t>(host.content.size()) : std::nullopt);
      }
      EXPECT_EQ(last, host.content.size());
      const auto asked = host.server.requests_to(std::string(kInstallerPath));
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].header("User-Agent"), launcher_user_agent());
    }
  }
}

// Each row spoils one thing about the signature, the file or the transfer, and must end with no
// start and an empty folder. The request count shows when the refusal came: 0 means the signature
// text alone was enough, 1 that the installer was fetched first, and 4 the first attempt plus
// three resumes.
TEST(Updater, NothingUnverifiedIsStarted) {
  struct Case {
    std::string name;
    std::function<void(Host&)> arrange;
    std::string expected;   // the error's beginning
    std::size_t downloads;  // how many times the installer was asked for
  };
  const Case cases[] = {
      {"another key's signature",
       [](Host& h) {
         h.signature = base64_encode(minisign_sign(kKeys / "outra.key", h.installer));
       },
       "a assinatura é de outra chave (", 0},
      {"tampered installer",
       [](Host& h) {
         std::string changed = h.content;
         // Flips a single bit in one byte, so the size stays the same and only the signature can
         // tell the difference.
         changed[1000] ^= 0x20;
         write_file(h.installer, changed);
       },
       "a assinatura não confere com o arquivo", 1},
      {"installer with a byte more", [](Host& h) { write_file(h.installer, h.content + "!"); },
       "a assinatura não confere com o arquivo", 1},
      {"tampered trusted comment",
       [](Host& h) {
         std::string minisig = minisign_sign(kKeys / "update.key", h.installer, kComentario);
         // Both texts have 12 characters, so the file keeps its form. Only the signature that
         // covers the trusted comment no longer fits.
         minisig.replace(minisig.find("versao:0.6.0"), 12, "versao:9.9.9");
         h.signature = base64_encode(minisig);
       },
       "o comentário confiável da assinatura foi alterado", 1},
      {"an older release's installer, validly signed",
       [](Host& h) {
         // The signature itself is valid for these bytes and this key. What gives it away is 0.5.9
         // in the trusted comment against 0.6.0 in the offer, which stops an old release from
         // being passed off as the new one.
         h.signature =
             base64_encode(minisign_sign(kKeys / "update.key", h.installer,
                                         "versao:0.5.9 arquivo:Morvala_0.6.0_x64-setup.exe"));
       },
       "o instalador assinado é da versão 0.5.9, não da 0.6.0 que o manifesto anuncia", 1},
      {"another file's signature",
       [](Host& h) {
         // Here the version agrees and only the file name differs from the last segment of the
         // offered address.
         h.signature =
             base64_encode(minisign_sign(kKeys / "update.key", h.installer,
                                         "versao:0.6.0 arquivo:Morvala_0.5.9_x64-setup.exe"));
       },
       "o instalador assinado é o arquivo Morvala_0.5.9_x64-setup.exe, não o "
       "Morvala_0.6.0_x64-setup.exe que o manifesto aponta",
       true},
      {"minisign's own trusted comment",
       [](Host& h) {
         h.signature = base64_encode(minisign_sign(kKeys / "update.key", h.installer));
       },
       "a assinatura do instalador não diz a versão e o arquivo (falta \"versao:\")", 1},
      {"signature not base64", [](Host& h) { h.signature = "não é base64"; },
       "a assinatura publicada não é base64", 0},
      {"damaged signature file",
       [](Host& h) { h.signature = base64_encode("untrusted comment: x\nRWQ=\n"); },
       "a assinatura do instalador está danificada (a linha da assinatura não tem 74 bytes em "
       "base64)",
       0},
      {"installer missing",
       [](Host& h) { h.server.on("GET", std::string(kInstallerPath), Reply{.status = 404}); },
       "o servidor respondeu com o erro 404 ao baixar o instalador", 1},
      // Each cut is resumed after a wait, three times; this host cuts every answer.
      {"connection cut mid-body",
       [](Host& h) {
         h.server.on("GET", std::string(kInstallerPath),
                     Reply::streamed({.file = h.installer, .cut_after = 100'000}));
       },
       "o download do instalador foi interrompido (", 4},
      {"connection cut mid-body, no length",
       [](Host& h) {
         h.server.on("GET", std::string(kInstallerPath),
                     Reply::streamed(
                         {.file = h.installer, .announce_length = false, .cut_after = 100'000}));
       },
       "o download do instalador foi interrompido (", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    // The sound answer is registered first, so that `arrange` can replace the route, the file or
    // the signature where its case needs to.
    host.server.on("GET", std::string(kInstallerPath), Reply::streamed({.file = host.installer}));
    c.arrange(host);
    TempFolder data;
    const fs::path folder = data / "atualizacao";
    // Uses the record's immediate clock, so the rows that resume three times do not really wait.
    InstallRecord record;
    const auto installed =
        install_update(agent(), host.settings, host.offer(), record.steps(folder));
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.expected)) << installed.error();
    EXPECT_TRUE(record.started.empty());
    EXPECT_EQ(host.server.requests_to(std::string(kInstallerPath)).size(), c.downloads);
    // A refused download leaves nothing behind.
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
  }
}

// Three resumes are the limit. With three cuts the fourth answer is whole and the install
// succeeds; with four the last resume is cut as well and the install fails.
TEST(Updater, ADroppedDownloadResumesByItselfThreeTimes) {
  struct Case {
    const char* name;
    int cuts;
    bool installed;
  };
  for (const Case c : {Case{"cut three times", 3, true}, Case{"cut four times", 4, false}}) {
    SCOPED_TRACE(c.name);
    Host host;
    // Shared and atomic because the handler captures it by copy and is called from the server's
    // side, while all copies have to count the same answers.
    auto answered = std::make_shared<std::atomic<int>>(0);
    const auto cut = test::file_host({.file = host.installer, .cut_after = 50'000});
    const auto whole = test::file_host({.file = host.installer});
    host.server.on("GET", std::string(kInstallerPath), [=](const test::RecordedRequest& r) {
      // Incremented before the comparison: with `cuts` at 3, answers 1 to 3 are cut and answer 4
      // is whole.
      return ++*answered <= c.cuts ? cut(r) : whole(r);
    });
    TempFolder data;
    InstallRecord record;
    test::TestClock clock;
    record.clock = &clock;
    // Runs on another thread because the install blocks in each sleep until this thread moves the
    // clock.
    auto installing = std::async(std::launch::async, [&] {
      return install_update(agent(), host.settings, host.offer(), record.steps(data / "a"));
    });
    // Waits until the install is in its i-th sleep before moving the clock by just that much. The
    // waits double: `1 << i` gives 2, 4 and 8 seconds.
    for (std::size_t i = 1; i <= 3; ++i) {
      const auto wait = clock.wait_for_sleep(i);
      ASSERT_TRUE(wait);
      EXPECT_EQ(*wait, std::chrono::seconds(1 << i));
      clock.advance(*wait);
    }
    const auto installed = installing.get();

    std::vector<std::optional<std::string>> ranges;
    for (const auto& r : host.server.requests_to(std::string(kInstallerPath))) {
      ranges.push_back(r.header("range"));
    }
    // The first request has no range, and each later one starts where the part file ends. Both
    // cases send these same four requests, as the fourth cut is not followed by a fifth.
    EXPECT_EQ(ranges, (std::vector<std::optional<std::string>>{std::nullopt, "bytes=50000-",
                                                               "bytes=100000-", "bytes=150000-"}));
    EXPECT_EQ(record.waits, (std::vector<std::pair<std::uint64_t, std::chrono::seconds>>{
                                {50'000, std::chrono::seconds(2)},
                                {100'000, std::chrono::seconds(4)},
                                {150'000, std::chrono::seconds(8)}}));
    EXPECT_EQ(record.never_connected, (std::vector<bool>{false, false, false}));
    // The strict increase is checked across all attempts, so a resume may neither repeat a value
    // nor start again from zero.
    std::uint64_t last = 0;
    for (const auto& [feito, total] : record.progress) {
      EXPECT_GT(feito, last);
      last = feito;
      EXPECT_EQ(total, host.content.size());
    }
    if (c.installed) {
      ASSERT_TRUE(installed) << installed.error();
      // Equal bytes show that the four pieces were joined without a gap or an overlap.
      ASSERT_EQ(record.started_content, std::vector<std::string>{host.content});
    } else {
      ASSERT_FALSE(installed);
      EXPECT_TRUE(installed.error().starts_with("o download do instalador foi interrompido ("))
          << installed.error();
      EXPECT_TRUE(record.started.empty());
    }
  }
}

// The counterpart of the resumed download, where the host had answered before the first wait and
// the flag was false.
TEST(Updater, AHostNeverReachedIsToldAsNoConnectionAtEveryWait) {
  // Nothing listens on the installer's port: no attempt ever has an answer.
  Host host;
  UpdateOffer offer = host.offer();
  // Only the port changes. The path is kept, so the file name still agrees with the signed comment
  // and the failure can come only from the connection.
  offer.url =
      "https://127.0.0.1:" + std::to_string(test::unused_port()) + std::string(kInstallerPath);
  TempFolder data;
  InstallRecord record;
  const auto installed = install_update(agent(), host.settings, offer, record.steps(data / "a"));
  ASSERT_FALSE(installed);
  EXPECT_EQ(record.never_connected, (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(record.started.empty());
}

TEST(Updater, AStopDuringTheWaitBeforeResumingEndsTheInstallAtOnce) {
  Host host;
  host.server.on("GET", std::string(kInstallerPath),
                 test::file_host({.file = host.installer, .cut_after = 50'000}));
  TempFolder data;
  InstallRecord record;
  test::TestClock clock;
  record.clock = &clock;
  auto installing = std::async(std::launch::async, [&] {
    return install_update(agent(), host.settings, host.offer(), record.steps(data / "a"));
  });
  // Returns once the install is asleep, so the stop below falls into the wait and not into the
  // transfer.
  ASSERT_TRUE(clock.wait_for_sleep(1));
  record.stop.request_stop();
  // The clock never moves: the stop alone ends the wait.
  const auto installed = installing.get();
  ASSERT_FALSE(installed);
  // Compared whole: after a stop the text carries no reason in parentheses, unlike a transfer that
  // failed.
  EXPECT_EQ(installed.error(), "o download do instalador foi interrompido");
  EXPECT_EQ(host.server.requests_to(std::string(kInstallerPath)).size(), 1u);
  EXPECT_TRUE(record.started.empty());
  // The folder was made and the first 50,000 bytes had arrived, so an empty folder means that the
  // partial file was removed.
  EXPECT_TRUE(fs::is_empty(data / "a"));
}

// Sends a full check and install through an agent configured from an environment, once through the
// proxy and once with the host exempted by `no_proxy`.
TEST(Updater, TheManifestAndTheInstallerComeThroughTheProxyUnlessNoProxyNamesTheHost) {
  for (const std::string no_proxy : {"", "127.0.0.1"}) {
    SCOPED_TRACE("no_proxy=" + no_proxy);
    Host host;
    host.publish("0.6.0");
    host.server.on("GET", std::string(kInstallerPath), Reply::streamed({.file = host.installer}));
    test::ConnectProxy proxy;
    // Stands in for the process environment, so the test neither reads nor changes real variables.
    // Other names count as unset.
    const Environment env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "https_proxy") return proxy.url();
      if (name == "no_proxy") return no_proxy;
      return std::nullopt;
    };
    const auto through = make_http_agent({.trust = TlsTrust{std::string(test::test_ca_pem())},
                                          .proxy = proxy_from_environment(env)});
    const auto offer = check_for_update(*through, host.settings, "0.5.4");
    // Two layers: the check must have succeeded and must also hold an offer. `**offer` below
    // relies on both.
    ASSERT_TRUE(offer && *offer);
    TempFolder data;
    InstallRecord record;
    const auto installed =
        install_update(*through, host.settings, **offer, record.steps(data / "a"));
    ASSERT_TRUE(installed) << installed.error();
    const std::size_t tunnels = proxy.targets().size();
    if (no_proxy.empty()) {
      // At least one and not exactly two, since the manifest and the installer may share a
      // connection.
      EXPECT_GE(tunnels, 1u);
      // The Host is new in each round, so its count starts at zero. Equal numbers mean that no
      // connection reached it except through a tunnel.
      EXPECT_EQ(host.server.connections(), tunnels);
    } else {
      EXPECT_EQ(tunnels, 0u);
    }
  }
}

// The download and the signature are good, so the failure comes from the start step alone, and its
// text has to appear in the error.
TEST(Updater, AnInstallerThatCannotStartIsReported) {
  Host host;
  host.server.on("GET", std::string(kInstallerPath), Reply::streamed({.file = host.installer}));
  TempFolder data;
  InstallRecord record;
  record.start_fails = "Permission denied";
  const auto installed =
      install_update(agent(), host.settings, host.offer(), record.steps(data / "atualizacao"));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "o instalador não pôde ser iniciado (Permission denied)");
  // Tried once: a failed start is not repeated.
  EXPECT_EQ(record.started.size(), 1u);
}

// Whatever the address names, the installer is saved and started as one fixed .exe name.
TEST(Updater, InstallerIsSavedUnderAFixedExeName) {
  // Covers a query with a fragment, script extensions, and encoded slashes with a parent step,
  // each of which would give a different or harmful name if the address decided it.
  const std::string paths[] = {
      "/launcher/Morvala_0.6.0_x64-setup.exe?token=1#x",
      "/launcher/atualizar.bat",
      "/launcher/atualizar.cmd",
      "/launcher/a%2F..%2Fb.exe",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Host host;
    // Signed for the address's last segment as written, which the trusted comment must name.
    const std::string route = path.substr(0, path.find_first_of("?#"));
    // For the last path the signed name is `a%2F..%2Fb.exe`: the encoded slashes are not
    // separators, so the search for the last `/` stops right after `launcher`.
    host.signature =
        base64_encode(minisign_sign(kKeys / "update.key", host.installer,
                                    "versao:0.6.0 arquivo:" + route.substr(route.rfind('/') + 1)));
    host.server.on("GET", route, Reply::streamed({.file = host.installer}));
    UpdateOffer offer = host.offer();
    // The offer keeps the full address with its query and fragment, while the server's route has
    // neither.
    offer.url = host.server.url() + path;
    TempFolder data;
    InstallRecord record;
    const auto installed =
        install_update(agent(), host.settings, offer, record.steps(data / "atualizacao"));
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_EQ(record.started.size(), 1u);
    EXPECT_EQ(record.started[0], data / "atualizacao" / "Morvala-atualizacao.exe");
  }
}

}  // namespace
}  // namespace morvala
