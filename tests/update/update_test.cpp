// The launcher's self-update end to end: the headless launcher built with the update settings,
// a loopback file host with the manifest and a signed stand-in installer, driven as the page
// drives it at start-up.
#include <gtest/gtest.h>

#include <thread>

#include "headless_process.h"
#include "minisign_signer.h"
#include "pattern.h"
#include "peer_ports.h"
#include "platform/target_platform.h"
#include "standin_installer.h"
#include "support_log_check.h"
#include "tcp_peer.h"
#include "temp_folder.h"
#include "test_server.h"

namespace morvala::test {
namespace {

namespace fs = std::filesystem;

const fs::path kKeys = MORVALA_UPDATE_KEYS;
constexpr const char* kInstallerPath = "/launcher/Morvala_0.6.0_x64-setup.exe";
// What the publisher signs the 0.6.0 installer with: its version and file name.
constexpr const char* kComentario = "versao:0.6.0 arquivo:Morvala_0.6.0_x64-setup.exe";

// The file host, and the stand-in installer it serves (a script that records how it was started).
struct FileHost {
  TestServer server{{}};
  // Declared before `record` and `installer`, which are built from it: members are initialised in
  // declaration order.
  TempFolder files;
  fs::path record = files / "registro";
  fs::path installer = files / "setup.exe";

  FileHost() { write_file(installer, standin_installer(record, 300 * 1024)); }
  std::string content() const { return read_file(installer); }

  // Signs the installer as it is on disk at the time of the call, so bytes changed in another file
  // later are not covered. The whole minisign text is base64-encoded to travel as one manifest
  // string.
  std::string signature(const std::string& secret_key = "update.key",
                        const std::string& comment = kComentario) const {
    return base64_encode(minisign_sign(kKeys / secret_key, installer, comment));
  }
  // The signature text goes into the manifest unchecked, which lets a test publish one that does
  // not fit the installer. The only platform entry is the one for the system the test was built
  // for, and its address leads back to this same server.
  void publish(const std::string& version, const std::string& signature_text) {
    server.on(
        "GET", "/launcher/latest.json",
        Reply::json(
            200, json{{"version", version},
                      {"notes", "Versão de teste."},
                      {"pub_date", "2025-05-01T12:00:00Z"},
                      {"platforms",
                       {{std::string(release_platform()),
                         {{"url", server.url() + kInstallerPath}, {"signature", signature_text}}}}}}
                     .dump()));
  }
  void host_installer(const fs::path& file, bool announce_length = true) {
    server.on("GET", kInstallerPath,
              Reply::streamed({.file = file, .announce_length = announce_length}));
  }
};

// The data folder comes first, so it exists before the process starts and after it ends.
struct DataFolder {
  TempFolder data;
};

// A launcher with a data folder of its own, against `host`. The client download names a port
// nobody listens on: only the update setting leads to the host.
struct Launcher : DataFolder, HeadlessProcess {
  explicit Launcher(const FileHost& host)
      : HeadlessProcess(MORVALA_HEADLESS_PEER_EXE, environment(host)) {}
  std::vector<std::string> environment(const FileHost& host) const {
    return {"LOCALAPPDATA=" + data.path().string(),
            peer_ports_variable({{"site", host.server.port()}, {"arquivos", unused_port()}})};
  }
  fs::path installer_folder() const { return data / "Morvala" / "atualizacao"; }
};

json error(const std::string& mensagem) {
  return json{{"status", 0}, {"codigo", "launcher"}, {"mensagem", mensagem}};
}

// Waits for the stand-in installer's record (it runs on its own after the launcher ended).
std::string wait_for_record(const fs::path& record) {
  // Polls up to 1000 times, 10 ms apart, so it gives up after roughly ten seconds and the
  // comparison in the caller then fails.
  for (int i = 0; i < 1000 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return read_file(record);
}

// The launcher goes on: it still answers.
void expect_running(Launcher& launcher) {
  const json info = launcher.call("info");
  EXPECT_EQ(info["ok"], true) << info;
  EXPECT_FALSE(launcher.wait_exit(std::chrono::milliseconds(0)));
}

TEST(UpdateEndToEnd, SameVersionIsNoUpdate) {
  FileHost host;
  host.publish("0.5.4", host.signature());
  Launcher launcher(host);
  EXPECT_EQ(launcher.call("verificar_atualizacao"),
            (json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
  // The manifest came from the build setting's address, named as the launcher.
  const auto asked = host.server.requests_to("/launcher/latest.json");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("User-Agent"),
            "MorvalaLauncher-" + std::string(shell_name()) + "/0.5.4");
}

TEST(UpdateEndToEnd, NewerVersionIsOffered) {
  FileHost host;
  host.publish("0.6.0", host.signature());
  Launcher launcher(host);
  const json answer = launcher.call("verificar_atualizacao");
  EXPECT_EQ(dump_json(answer["value"]), R"({"versao":"0.6.0","atual":"0.5.4"})") << answer;
  EXPECT_TRUE(host.server.requests_to(kInstallerPath).empty());
}

TEST(UpdateEndToEnd, ManifestMissing) {
  FileHost host;
  Launcher launcher(host);
  EXPECT_EQ(launcher.call("verificar_atualizacao")["error"],
            error("O servidor de atualizações respondeu com o erro 404."));
  expect_running(launcher);
}

TEST(UpdateEndToEnd, ManifestSlowerThanTwentySeconds) {
  FileHost host;
  host.server.on("GET", "/launcher/latest.json", Reply{.action = Reply::Action::hang});
  Launcher launcher(host);
  const json answer =
      launcher.call("verificar_atualizacao", json::object(), std::chrono::seconds(60));
  ASSERT_TRUE(answer.is_object()) << "no answer";
  EXPECT_EQ(answer["error"]["codigo"], "launcher");
  EXPECT_EQ(answer["error"]["status"], 0);
  EXPECT_TRUE(answer["error"]["mensagem"].get<std::string>().starts_with(
      "Não foi possível buscar a versão mais recente do launcher ("))
      << answer;
  expect_running(launcher);
}

TEST(UpdateEndToEnd, WithdrawnBetweenCheckAndInstall) {
  FileHost host;
  host.publish("0.6.0", host.signature());
  host.host_installer(host.installer);
  Launcher launcher(host);
  EXPECT_EQ(launcher.call("verificar_atualizacao")["value"]["versao"], "0.6.0");
  host.publish("0.5.4", host.signature());
  EXPECT_EQ(launcher.call("instalar_atualizacao")["error"],
            error("Não há atualização para instalar."));
  EXPECT_TRUE(host.server.requests_to(kInstallerPath).empty());
  expect_running(launcher);
}

// Installs, expecting the launcher to end with code 0 without answering, having run the verified
// installer with "--passive". Returns the progress events.
std::vector<json> install_expecting_hand_over(FileHost& host, Launcher& launcher) {
  // Uses `send` rather than `call`, as no answer will come to wait for.
  const int id = launcher.send("instalar_atualizacao");
  EXPECT_EQ(launcher.wait_exit(std::chrono::seconds(30)), 0);
  EXPECT_EQ(launcher.answer(id, std::chrono::seconds(1)), json(nullptr));  // never answered

  const fs::path ran = launcher.installer_folder() / "Morvala-atualizacao.exe";
  // The record holds the path that was run and its arguments, so this also proves that the
  // launcher started the copy in its own folder and not the host's file.
  EXPECT_EQ(wait_for_record(host.record), standin_record(ran, {"--passive"}));
  EXPECT_EQ(read_file(ran), host.content());

  std::vector<json> events;
  // The process has ended, so a zero wait is enough to drain the events already received; a null
  // event ends the loop.
  for (json e; !(e = launcher.event("atualizacao", std::chrono::milliseconds(0))).is_null();) {
    events.push_back(e["payload"]);
  }
  return events;
}

TEST(UpdateEndToEnd, GoodUpdateHandsOverToTheVerifiedInstaller) {
  FileHost host;
  host.publish("0.6.0", host.signature());
  host.host_installer(host.installer);
  Launcher launcher(host);
  const std::uint64_t size = host.content().size();
  const auto events = install_expecting_hand_over(host, launcher);
  ASSERT_GT(events.size(), 1u);
  std::uint64_t last = 0;
  for (const json& e : events) {
    ASSERT_EQ(e.size(), 2u) << e;
    EXPECT_EQ(e.begin().key(), "feito");
    EXPECT_EQ(e["total"], size) << e;
    EXPECT_GT(e["feito"].get<std::uint64_t>(), last) << e;
    last = e["feito"].get<std::uint64_t>();
  }
  EXPECT_EQ(last, size);

  // Each step in the log, the last written before the launcher ended.
  const std::string log = support_log_text(launcher.data / "Morvala");
  std::size_t at = 0;
  for (const char* step : {" atualizacao baixando versao=0.6.0\n",
                           " atualizacao instalador_iniciado\n", " saida codigo=0\n"}) {
    at = log.find(step, at);
    EXPECT_NE(at, std::string::npos) << step << " in\n" << log;
  }
}

TEST(UpdateEndToEnd, DownloadWithoutLengthReportsNoTotal) {
  FileHost host;
  host.publish("0.6.0", host.signature());
  host.host_installer(host.installer, false);
  Launcher launcher(host);
  const auto events = install_expecting_hand_over(host, launcher);
  ASSERT_GT(events.size(), 1u);
  for (const json& e : events) EXPECT_TRUE(e["total"].is_null()) << e;
  EXPECT_EQ(events.back()["feito"], host.content().size());
}

TEST(UpdateEndToEnd, RefusedInstallersNeverRun) {
  struct Case {
    std::string name;
    std::function<void(FileHost&)> arrange;
    std::string reason;  // what follows "Não foi possível atualizar o launcher: "
  };
  const Case cases[] = {
      {"another key",
       [](FileHost& h) {
         h.publish("0.6.0", h.signature("outra.key"));
         h.host_installer(h.installer);
       },
       "a assinatura é de outra chave ("},
      {"tampered installer",
       [](FileHost& h) {
         h.publish("0.6.0", h.signature());
         std::string changed = h.content();
         changed.back() = changed.back() == 'a' ? 'b' : 'a';
         write_file(h.files / "trocado.exe", changed);
         h.host_installer(h.files / "trocado.exe");
       },
       "a assinatura não confere com o arquivo."},
      {"tampered trusted comment",
       [](FileHost& h) {
         std::string minisig = minisign_sign(kKeys / "update.key", h.installer, kComentario);
         minisig.replace(minisig.find("versao:0.6.0"), 12, "versao:0.7.0");
         h.publish("0.6.0", base64_encode(minisig));
         h.host_installer(h.installer);
       },
       "o comentário confiável da assinatura foi alterado."},
      {"a newer version in the manifest, the 0.6.0 installer behind it",
       [](FileHost& h) {
         h.publish("9.9.9", h.signature());
         h.host_installer(h.installer);
       },
       "o instalador assinado é da versão 0.6.0, não da 9.9.9 que o manifesto anuncia."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileHost host;
    c.arrange(host);
    Launcher launcher(host);
    const json answer = launcher.call("instalar_atualizacao");
    ASSERT_TRUE(answer.is_object()) << "no answer";
    EXPECT_EQ(answer["error"]["codigo"], "launcher");
    EXPECT_EQ(answer["error"]["status"], 0);
    EXPECT_TRUE(answer["error"]["mensagem"].get<std::string>().starts_with(
        "Não foi possível atualizar o launcher: " + c.reason))
        << answer;
    expect_running(launcher);
    launcher.close_input();
    EXPECT_EQ(launcher.wait_exit(), 0);
    EXPECT_FALSE(fs::exists(host.record));
    EXPECT_TRUE(!fs::exists(launcher.installer_folder()) ||
                fs::is_empty(launcher.installer_folder()));
  }
}

}  // namespace
}  // namespace morvala::test
