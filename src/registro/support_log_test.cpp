#include "registro/support_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>

#include "change_signal.h"
#include "platform/files.h"
#include "platform/target_platform.h"
#include "temp_folder.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace morvala {
namespace {

using test::read_file;
using test::TempFolder;

// A disk that stalls on the log's first write until released, then writes as usual. A condition
// variable rather than std::latch or std::binary_semaphore: the MinGW C++ library's atomic waits
// can miss a wake-up, which hung these tests now and then under Wine.
class StalledDisk {
 public:
  // The log's append; the disk must outlive the log.
  auto append() {
    return [this](const std::filesystem::path& path,
                  std::string_view bytes) -> std::expected<void, std::string> {
      if (std::exchange(first_, false)) {
        entered_ = true;
        signal_.notify();
        signal_.wait_for([&] { return released_.load(); }, std::chrono::seconds(60));
      }
      return append_to_file(path, bytes);
    };
  }
  // Whether the log's writer came to its first write (and is held there).
  bool holds_the_writer() {
    return signal_.wait_for([&] { return entered_.load(); }, std::chrono::seconds(60));
  }
  void release() {
    released_ = true;
    signal_.notify();
  }

 private:
  test::ChangeSignal signal_;
  std::atomic<bool> entered_ = false;
  std::atomic<bool> released_ = false;
  bool first_ = true;  // the writer's thread only
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(SupportLog, OneLinePerEventStampedWithLocalTimeAndOffset) {
  TempFolder folder;
  const auto file = folder / "morvala.log";
  {
    SupportLog log({.file = file});
    log.note("inicio versao=1.2.3");
    log.note("quebra\nde linha\r");
    log.flush();
    const auto lines = lines_of(read_file(file));
    ASSERT_EQ(lines.size(), 2u) << read_file(file);
    const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (.*)$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, stamp)) << lines[0];
    EXPECT_EQ(match[1], "inicio versao=1.2.3");
    ASSERT_TRUE(std::regex_match(lines[1], match, stamp)) << lines[1];
    EXPECT_EQ(match[1], "quebra de linha ");
    log.note("depois");
  }
  // The exit writes what was still queued.
  EXPECT_EQ(lines_of(read_file(file)).size(), 3u);
}

TEST(SupportLog, RotatesToTheOlderFileBeforePassingItsLimit) {
  TempFolder folder;
  const auto file = folder / "morvala.log";
  SupportLog log({.file = file, .rotate_at = 2000});
  for (int i = 0; i < 100; ++i) {
    log.note("linha " + std::to_string(i) + std::string(40, 'x'));
    log.flush();  // one line per write, so each rotation is at a line's edge
  }
  const auto older = folder / "morvala.log.1";
  ASSERT_TRUE(std::filesystem::exists(older));
  EXPECT_LE(std::filesystem::file_size(file), 2000u);
  EXPECT_LE(std::filesystem::file_size(older), 2000u);
  EXPECT_GT(std::filesystem::file_size(older), 1500u);

  // The last lines come in order across the two files, the newest last.
  const auto last = last_log_lines(file, 40);
  ASSERT_EQ(last.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_NE(last[i].find(" linha " + std::to_string(60 + i) + "x"), std::string::npos) << last[i];
  }
  EXPECT_TRUE(last_log_lines(folder / "nada.log", 10).empty());
}

// The number in each "linha N" line of `lines`, in order.
std::vector<int> numbers_of(const std::vector<std::string>& lines) {
  std::vector<int> out;
  for (const std::string& line : lines) {
    const auto at = line.find(" linha ");
    if (at != std::string::npos) out.push_back(std::stoi(line.substr(at + 7)));
  }
  return out;
}

// One batch of 2,000 queued lines (a disk that held the writer meanwhile) is checked line by
// line, so neither file passes the bound however much one write carries.
TEST(SupportLog, ABatchOfManyLinesNeverTakesAFilePastItsBound) {
  TempFolder folder;
  const auto file = folder / "morvala.log";
  StalledDisk disk;
  SupportLog log({.file = file, .rotate_at = 8192, .append = disk.append()});
  log.note("primeira");
  ASSERT_TRUE(disk.holds_the_writer());
  for (int i = 0; i < 2000; ++i) log.note("linha " + std::to_string(i) + std::string(80, 'x'));
  disk.release();
  log.flush();

  const auto older = folder / "morvala.log.1";
  ASSERT_TRUE(std::filesystem::exists(older));
  EXPECT_LE(std::filesystem::file_size(file), 8192u);
  EXPECT_LE(std::filesystem::file_size(older), 8192u);
  EXPECT_GT(std::filesystem::file_size(older), 8000u);
  // The newest lines, in order, up to the last one.
  const auto numbers = numbers_of(last_log_lines(file, 100));
  ASSERT_EQ(numbers.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(numbers[i], 1900 + i);
}

// An older file that cannot be replaced (a folder in its place; on Windows, another program
// holding it open) starts the current file over: it stays within its bound and keeps the newest
// lines, and says why the earlier ones are gone.
TEST(SupportLog, AnOlderFileThatCannotBeReplacedStillKeepsTheLogWithinItsBound) {
  TempFolder folder;
  const auto file = folder / "morvala.log";
  const auto older = folder / "morvala.log.1";
#ifdef _WIN32
  test::write_file(older, "antigo\n");
  std::ofstream held(older, std::ios::app);  // open without delete sharing, as an editor may
  ASSERT_TRUE(held);
#else
  std::filesystem::create_directories(older / "dentro");
#endif
  SupportLog log({.file = file, .rotate_at = 2000});
  for (int i = 0; i < 300; ++i) {
    log.note("linha " + std::to_string(i) + std::string(40, 'x'));
    if (i % 7 == 0) log.flush();  // batches of several lines, and single ones
  }
  log.flush();
  EXPECT_LE(std::filesystem::file_size(file), 2000u);
  const std::string text = read_file(file);
  EXPECT_NE(text.find(" registro rotacao_falhou\n"), std::string::npos) << text;
  const auto numbers = numbers_of(last_log_lines(file, 10));
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), 299);
#ifdef _WIN32
  held.close();
  EXPECT_EQ(read_file(older), "antigo\n");
#else
  EXPECT_TRUE(std::filesystem::is_directory(older / "dentro"));
#endif
}

TEST(SupportLog, TheLastLinesAreReadFromTheEndOfFilesOfAnyLength) {
  TempFolder folder;
  const auto file = folder / "morvala.log";
  // A current file of 6 MiB (left by an older launcher, or grown by a failed rotation) and an
  // older one that its end is not enough for.
  std::string big;
  for (int i = 0; big.size() < (std::size_t{6} << 20); ++i) {
    big += "2025-01-01T00:00:00.000-03:00 linha " + std::to_string(i) + std::string(60, '.') + "\n";
  }
  test::write_file(file, big);
  const auto numbers = numbers_of(last_log_lines(file, 200));
  const int last = std::stoi(big.substr(big.rfind(" linha ", big.size() - 2) + 7));
  ASSERT_EQ(numbers.size(), 200u);
  EXPECT_EQ(numbers.front(), last - 199);
  EXPECT_EQ(numbers.back(), last);

  // Fewer lines than asked in the current file: the older one's last lines come first; a line
  // the tail cuts is not shown in part, and a last line without its break is shown.
  test::write_file(folder / "morvala.log.1",
                   std::string(3'000'000, 'y') + "\n linha 1\n linha 2\n");
  test::write_file(file, " linha 3\n\n linha 4");
  const auto lines = last_log_lines(file, 4);
  EXPECT_EQ(lines, (std::vector<std::string>{" linha 2", " linha 3", "", " linha 4"}));
  const auto many = last_log_lines(file, 200);
  EXPECT_EQ(numbers_of(many), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(many.size(), 5u);  // the 3 MB line lies past the tail read and is left out
}

TEST(SupportLog, ADiskThatHoldsTheWriterNeverHoldsTheCallerAndLostLinesAreCounted) {
  TempFolder folder;
  const auto file = folder / "morvala.log";
  StalledDisk disk;
  SupportLog log({.file = file, .queue_limit = 50, .append = disk.append()});
  log.note("primeira");
  ASSERT_TRUE(disk.holds_the_writer());
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 10000; ++i) log.note("linha " + std::to_string(i));
  // Ten thousand notes against a stalled disk: no wait for the disk in any of them.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  disk.release();
  log.flush();
  log.note("ultima");
  log.flush();

  const auto lines = lines_of(read_file(file));
  ASSERT_EQ(lines.size(), 1u + 50u + 2u) << read_file(file);
  EXPECT_NE(lines[0].find(" primeira"), std::string::npos);
  EXPECT_NE(lines[1].find(" linha 0"), std::string::npos);
  EXPECT_NE(lines[50].find(" linha 49"), std::string::npos);
  EXPECT_NE(lines[51].find(" registro linhas_perdidas=9950"), std::string::npos) << lines[51];
  EXPECT_NE(lines[52].find(" ultima"), std::string::npos);
}

TEST(SupportLog, AWriteTheDiskRefusesLosesItsLinesAndTheNextWriteSaysHowMany) {
  TempFolder folder;
  const auto file = folder / "morvala.log";
  std::atomic<bool> refuse = true;
  SupportLog log({.file = file,
                  .append = [&](const std::filesystem::path& path,
                                std::string_view bytes) -> std::expected<void, std::string> {
                    if (refuse) return std::unexpected(std::string("disco cheio"));
                    return append_to_file(path, bytes);
                  }});
  log.note("a");
  log.note("b");
  log.flush();
  EXPECT_FALSE(std::filesystem::exists(file));
  refuse = false;
  log.note("c");
  log.flush();
  const auto lines = lines_of(read_file(file));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" c"), std::string::npos);
  EXPECT_NE(lines[1].find(" registro linhas_perdidas=2"), std::string::npos) << lines[1];

  // A report of lost lines that is itself lost is counted again with them.
  refuse = true;
  for (const char* event : {"d", "e", "f"}) log.note(event);
  log.flush();
  log.note("g");
  log.flush();  // g and the report of three, refused too
  refuse = false;
  log.note("h");
  log.flush();
  const auto after = lines_of(read_file(file));
  ASSERT_EQ(after.size(), 4u) << read_file(file);
  EXPECT_NE(after[2].find(" h"), std::string::npos);
  EXPECT_NE(after[3].find(" registro linhas_perdidas=4"), std::string::npos) << after[3];
}

#ifndef _WIN32
TEST(SupportLog, AFileSizeLimitLosesLinesAndNeverEndsTheProcess) {
  TempFolder folder;
  const auto file = folder / "morvala.log";
  test::write_file(file, std::string(8192, '.') + "\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    {
      SupportLog log({.file = file});
      for (int i = 0; i < 100; ++i) log.note("linha " + std::to_string(i));
      log.flush();
    }
    _exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(std::filesystem::file_size(file), 8193u);
}
#endif

#ifndef _WIN32
TEST(LocalTime, TheLocalClockWithItsOffsetToTheMillisecond) {
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  // 5 March 2025, 17:03:04.056 UTC
  const std::chrono::system_clock::time_point when{std::chrono::milliseconds(1741194184056)};
  const struct {
    const char* zone;
    const char* text;
  } cases[] = {
      {"America/Sao_Paulo", "2025-03-05T14:03:04.056-03:00"},
      {"Asia/Kolkata", "2025-03-05T22:33:04.056+05:30"},
      {"UTC", "2025-03-05T17:03:04.056+00:00"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(local_time_text(when), c.text) << c.zone;
  }
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
#endif

TEST(AddressForLog, KeepsHostAndPathOnly) {
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"https://site.example/api/fila?servidor=teste", "site.example/api/fila"},
      {"https://user:senha@site.example:8443/a/b?x=1#frag", "site.example:8443/a/b"},
      {"wss://site.example/api/fila/ao-vivo", "site.example/api/fila/ao-vivo"},
      {"http://proxy.example:3128", "proxy.example:3128"},
      {"https://site.example/#/segredo?x", "site.example/"},
      {"https://site.example/com espaco", "\"site.example/com espaco\""},
      {"", "-"},
      // Credentials holding what would end an address, written as is, or escaped.
      {"http://ana:Senha/Secreta9@127.0.0.1:3128", "127.0.0.1:3128"},
      {"http://ana:Sen?ha#Sec@reta9@proxy.escola:3128/", "proxy.escola:3128/"},
      {"http://ana:Se%40nha%2F%3F@[::1]:3128", "[::1]:3128"},
      {"https://ana:Senha@site.example/a/b?c=d@e", "-"},  // which "@" ends them cannot be told
      {"http://ana:x@y.z?q@proxy:3128", "-"},
      {"http://ana:Senha/Secreta9@", "-"},
      {"http://ana:Senha/Secreta9@ host", "-"},
      {"https://site.example/api?email=ana%40x.com", "site.example/api"},
  };
  for (const auto& c : cases) EXPECT_EQ(address_for_log(c.url), c.logged) << c.url;
}

TEST(LogWord, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(log_word("rede"), "rede");
  EXPECT_EQ(log_word(""), "\"\"");
  EXPECT_EQ(log_word("a b"), "\"a b\"");
  EXPECT_EQ(log_word("diz \"oi\"\t\\"), "\"diz \\\"oi\\\" \\\\\"");
}

}  // namespace
}  // namespace morvala
