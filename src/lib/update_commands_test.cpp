#include "lib/update_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "minisign_signer.h"
#include "platform/target_platform.h"
#include "standin_installer.h"
#include "test_context.h"
#include "test_server.h"

namespace morvala {
namespace {

using test::base64_encode;
using test::minisign_sign;
using test::read_file;
using test::Reply;
using test::TempFolder;
using test::TestContext;
using test::TestContextOptions;
using test::TestServer;
using test::write_file;
namespace fs = std::filesystem;

// Folder of the signing keys, passed in by the build. The contexts are configured with
// `update.pub`, so a release signed with a key of another pair must be refused.
const fs::path kKeys = MORVALA_UPDATE_KEYS;

// The file host: its manifest and a stand-in installer that records how it was started.
struct Host {
  TestServer server;
  TempFolder files;
  fs::path record = files / "registro";
  fs::path installer = files / "setup.exe";
  // Members are initialised in declaration order: `record` needs `files`, and this needs `record`.
  // Moved above them, it would read a path that is not built yet.
  std::string content = test::standin_installer(record, 50'000);

  // `publish` signs the file on disk and the server streams it, so the bytes must be written
  // before either happens.
  Host() { write_file(installer, content); }

  std::string installer_url() const { return server.url() + "/launcher/setup.exe"; }
  // Serves a release for this build's platform alone. The installer's bytes are the same for every
  // version; only the manifest and the text signed along with the file change.
  void publish(const std::string& version, const std::string& secret_key = "update.key") {
    const std::string signature = base64_encode(
        minisign_sign(kKeys / secret_key, installer, "versao:" + version + " arquivo:setup.exe"));
    server.on("GET", "/launcher/latest.json",
              Reply::json(200, json{{"version", version},
                                    {"platforms",
                                     {{std::string(release_platform()),
                                       {{"url", installer_url()}, {"signature", signature}}}}}}
                                   .dump()));
    server.on("GET", "/launcher/setup.exe", Reply::streamed({.file = installer}));
  }
  // A context whose build settings name this host: the manifest beside the client download.
  TestContextOptions options() const {
    return TestContextOptions{
        .configure =
            [url = server.url()](AppConfig& config) {
              // With the endpoint left empty, only the origin of this address matters: the
              // manifest is looked for at `/launcher/latest.json` on the same host. Nothing is
              // served at the zip's own path.
              config.cliente.download.url = url + "/arcanemp/ArcaneMP-morvala-1.15.1.zip";
            },
        .update = {.endpoint = "", .public_key = base64_encode(read_file(kKeys / "update.pub"))},
    };
  }
};

TEST(UpdateCommands, TheEndpointDefaultsToTheClientDownloadsOrigin) {
  Host host;
  TestContext ctx(host.options());
  EXPECT_EQ(ctx->update.endpoint, host.server.url() + "/launcher/latest.json");

  TestContextOptions named = host.options();
  named.update.endpoint = "https://127.0.0.1:1/canal/latest.json";
  TestContext other(named);
  EXPECT_EQ(other->update.endpoint, "https://127.0.0.1:1/canal/latest.json");
}

TEST(UpdateCommands, VerificarAtualizacao) {
  Host host;
  TestContext ctx(host.options());
  host.publish("0.5.4");
  // The expectations hold while `MORVALA_VERSION` is at least 0.5.4 and below 0.6.0; a launcher
  // version outside that range needs new numbers here.
  EXPECT_EQ(ctx.call("verificar_atualizacao"), json(nullptr));

  host.publish("0.6.0");
  const Answer offer = ctx.call("verificar_atualizacao");
  ASSERT_TRUE(offer) << offer.error().mensagem;
  // Compared as text, so the order of the two members is checked as well.
  EXPECT_EQ(dump_json(*offer),
            R"({"versao":"0.6.0","atual":")" + std::string(MORVALA_VERSION) + R"("})");

  host.server.on("GET", "/launcher/latest.json", Reply{.status = 404});
  EXPECT_EQ(ctx.call("verificar_atualizacao"),
            Answer(std::unexpected(CommandError{
                0, "launcher", "O servidor de atualizações respondeu com o erro 404."})));

  // The manifest still answers 404 here, yet the expected error is the missing key's: it takes
  // precedence over the server's answer.
  TestContextOptions keyless = host.options();
  keyless.update.public_key.clear();
  TestContext without_key(keyless);
  EXPECT_EQ(without_key.call("verificar_atualizacao"),
            Answer(std::unexpected(erro_launcher(
                "Este launcher foi construído sem a chave que confere as atualizações."))));
  EXPECT_TRUE(ctx.shell.events_named("atualizacao").empty());
}

TEST(UpdateCommands, InstalarAtualizacaoFailuresAreAnswered) {
  Host host;
  TestContext ctx(host.options());
  host.publish("0.5.4");
  EXPECT_EQ(ctx.call("instalar_atualizacao"),
            Answer(std::unexpected(erro_launcher("Não há atualização para instalar."))));

  // The version is newer, so the command gets past the "nothing to install" answer and fails on
  // the signature instead.
  host.publish("0.6.0", "outra.key");
  const Answer refused = ctx.call("instalar_atualizacao");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 0);
  EXPECT_EQ(refused.error().codigo, "launcher");
  EXPECT_TRUE(refused.error().mensagem.starts_with(
      "Não foi possível atualizar o launcher: a assinatura é de outra chave ("))
      << refused.error().mensagem;
  EXPECT_TRUE(refused.error().mensagem.ends_with(")."));

  host.server.on("GET", "/launcher/latest.json", Reply{.action = Reply::Action::close});
  const Answer unreachable = ctx.call("instalar_atualizacao");
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().mensagem.starts_with(
      "Não foi possível buscar a versão mais recente do launcher ("));

  // Checked once for the three failures above: none of them asked for an exit or left a trace of a
  // started installer.
  EXPECT_FALSE(ctx.shell.exit_code.has_value());
  EXPECT_FALSE(fs::exists(host.record));
}

TEST(UpdateCommands, InstalarAtualizacaoStartsTheInstallerAndEndsTheLauncher) {
  Host host;
  TestContext ctx(host.options());
  host.publish("0.6.0");
  const auto table = command_table();
  const auto entry =
      std::ranges::find(table, std::string_view("instalar_atualizacao"), &Command::name);
  ASSERT_NE(entry, table.end());
  EXPECT_FALSE(entry->answers);  // success is the process ending

  EXPECT_EQ(comandos::instalar_atualizacao(*ctx, json::object()), json(nullptr));
  // The exit code need not be there when the command returns, so the shell is pumped until one is
  // recorded. The lock is held because the field is shared with the shell.
  ASSERT_TRUE(ctx.shell.pump([&] {
    std::lock_guard lock(ctx.shell.mutex);
    return ctx.shell.exit_code.has_value();
  }));
  EXPECT_EQ(ctx.shell.exit_code, 0);
  // Every progress event went out before the exit.
  const auto events = ctx.shell.events_named("atualizacao");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(dump_json(events.back()), R"({"feito":)" + std::to_string(host.content.size()) +
                                          R"(,"total":)" + std::to_string(host.content.size()) +
                                          "}");

  // The stand-in installer runs on its own; give it the time it takes to start.
  for (int i = 0; i < 1000 && !fs::exists(host.record); ++i) {
    // At most 1000 waits of 10 ms, about 10 s. If the record never appears, the comparison below
    // fails and the test does not hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Saved under the launcher's own .exe name, whatever the address says.
  const fs::path saved = ctx->data_folder / "atualizacao" / "Morvala-atualizacao.exe";
  EXPECT_EQ(read_file(host.record), test::standin_record(saved, {"--passive"}));
  EXPECT_EQ(read_file(saved), host.content);
}

}  // namespace
}  // namespace morvala
