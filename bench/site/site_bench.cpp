// `situacao` against a site that answers with a body that never ends (chunked, no length): the
// peak memory the launcher gains and the time the command takes, with the command's answer. The
// site client keeps at most SiteClient::kMaxAnswer of a body, so the figure stays flat whatever
// the site sends, and the command ends as soon as the cap is reached rather than at the 15 s
// limit. Run by bench/site.sh.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "site/site_client.h"
#include "test_context.h"
#include "test_server.h"

namespace {

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  using namespace morvala;
  test::TestServer site;
  site.on("GET", "/api/launcher/eu",
          test::Reply::streamed({.size = test::Stream::kNever, .announce_length = false}));
  test::TestContext host(test::TestContextOptions{
      .configure = [url = site.url()](AppConfig& config) { config.site.url = url; }});
  if (!host->keys.save("chave-de-teste")) return 1;
  (void)host.call("info");  // warm up: the context and its agent are in place

  const long before = peak_kib();
  const auto start = std::chrono::steady_clock::now();
  const Answer answer = host.call("situacao");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = peak_kib();

  std::printf(
      "situacao against an endless body: %.2f s, peak RSS %.1f MiB (+%.1f MiB), cap %zu "
      "MiB\n",
      seconds, after / 1024.0, (after - before) / 1024.0, SiteClient::kMaxAnswer / (1024 * 1024));
  std::printf("answer: %s\n",
              answer ? answer->dump().c_str()
                     : (answer.error().codigo + ": " + answer.error().mensagem).c_str());
  return 0;
}
