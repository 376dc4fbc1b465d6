/*
 * Checks the process functions on Linux against the real system, with /bin/sh as the started
 * program. What a child received is learned from files its shell script writes into a temporary
 * folder, so these are read only after wait_end has seen the child end. Where a child has to stay
 * alive, it polls for a file that the test creates when it is done looking. Name parsing is tested
 * apart from /proc, on fixed bytes, and a last test covers the registry and the Windows folders,
 * which have no values here.
 */
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/registry.h"
#include "platform/system_folders.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Waits (real time, bounded) until the process has ended.
bool wait_end(ChildProcess& process) {
  // 2000 rounds of 5 ms give a child at least 10 seconds before the test fails instead of hanging.
  for (int i = 0; i < 2000; ++i) {
    if (process.ended()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(Processes, ProcessName) {
  struct Case {
    const char* name;
    std::string cmdline;
    std::string exe;
    std::string expected;
  };
  // The s suffix keeps the NUL bytes inside the literals. As plain C strings they would end at the
  // first one, and the cases could not show that later arguments are ignored.
  const Case cases[] = {
      {"argv[0] of a native program", "/usr/bin/bash\0-c\0x"s, "/usr/bin/bash", "bash"},
      {"a Windows program under a compatibility layer",
       "C:\\Games\\Phoenix\\Binaries\\Win64\\HogwartsLegacy.exe\0"s, "/usr/bin/wine64-preloader",
       "HogwartsLegacy.exe"},
      {"mixed separators", "Z:/jogos\\ArcaneMPLauncher.exe"s, "", "ArcaneMPLauncher.exe"},
      {"a bare name", "ArcaneMPLauncher.exe\0arcanemp://x"s, "", "ArcaneMPLauncher.exe"},
      {"no arguments: the executable's file name", "", "/opt/a b/ArcaneMPLauncher.exe",
       "ArcaneMPLauncher.exe"},
      {"argv[0] ending in a separator: the executable's file name", "/a/b/\0x"s, "/x/y", "y"},
      {"neither", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_name(c.cmdline, c.exe), c.expected);
  }
}

// Each thing the child sees goes to its own file, named after `base` with a suffix, so one run
// answers all the checks.
TEST(Processes, StartedProgramGetsItsFolderArgumentsAndVariable) {
  test::TempFolder folder;
  const auto work = folder / "trabalho com espaço";
  std::filesystem::create_directories(work);
  // The launcher's own value of the variable is replaced, not kept beside the new one.
  ::setenv("MafiaHubLaunchURL", "antigo", 1);
  ::setenv("MORVALA_SONDA", "herdada", 1);
  // A descriptor of the launcher's, open without close-on-exec.
  std::FILE* own = std::fopen((folder / "do-launcher").c_str(), "w");
  // MORVALA_FD tells the script which descriptor number to look for in its own /proc entry.
  ASSERT_NE(own, nullptr);
  ::setenv("MORVALA_FD", std::to_string(::fileno(own)).c_str(), 1);
  // After -c and the script, sh takes the next argument as $0, here `base`, and the rest as "$@".
  // The cat returns at once only because standard input is /dev/null. The closing exit 0 is needed
  // because the last descriptor test is expected to fail and would otherwise set the exit code.
  const std::string script =
      "pwd > \"$0.pasta\"; printf '%s|' \"$@\" > \"$0.args\"; env | grep -c '^MafiaHubLaunchURL=' "
      "> \"$0.quantas\"; printf '%s %s' \"$MafiaHubLaunchURL\" \"$MORVALA_SONDA\" > \"$0.env\"; "
      "cat > \"$0.entrada\"; for fd in 0 1 2 $MORVALA_FD; do [ -e /proc/$$/fd/$fd ] && printf '%s "
      "' $fd; "
      "done > \"$0.fds\"; exit 0";
  const std::string base = (folder / "sonda").string();
  auto child = start_process(SpawnRequest{
      .program = "/bin/sh",
      .arguments = {"/bin/sh", "-c", script, base, "arcanemp://1.2.3.4:5?ticket=a b", "x"},
      .working_folder = work,
      .added_env = {{"MafiaHubLaunchURL", "arcanemp://novo"}},
  });
  ::unsetenv("MafiaHubLaunchURL");
  ::unsetenv("MORVALA_SONDA");
  ::unsetenv("MORVALA_FD");
  // The spawn has already copied the environment and settled the descriptors, so undoing the
  // launcher's side while the child may still run changes nothing it reports. It is done before
  // the first assertion that could leave the test.
  std::fclose(own);
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_GT(child->pid(), 0u);
  ASSERT_TRUE(wait_end(*child));
  EXPECT_EQ(child->exit_code(), 0);

  EXPECT_EQ(test::read_file(base + ".pasta"), work.string() + "\n");
  // printf repeats its format for each argument, so two arguments give two bars, and the space
  // inside the first shows it was not split.
  EXPECT_EQ(test::read_file(base + ".args"), "arcanemp://1.2.3.4:5?ticket=a b|x|");
  // Two matching lines would mean that the old value was passed beside the new one.
  EXPECT_EQ(test::read_file(base + ".quantas"), "1\n");
  // The second word comes from a variable that was not in added_env, which shows that the rest of
  // the environment is inherited.
  EXPECT_EQ(test::read_file(base + ".env"), "arcanemp://novo herdada");
  EXPECT_EQ(test::read_file(base + ".entrada"), "");  // standard input is /dev/null
  // Standard input, output and error, and nothing of the launcher's beyond them.
  EXPECT_EQ(test::read_file(base + ".fds"), "0 1 2 ");
}

TEST(Processes, ListedByNameUntilItEnds) {
  test::TempFolder folder;
  const std::string name = "MorvalaSonda" + std::to_string(::getpid()) + ".exe";
  const auto stop = folder / "parar";
  // The program run is /bin/sh but argv[0] is a Windows path, so the list has to take the name
  // from argv[0]. The stop path becomes $0 in the script, which loops until that file exists and
  // then exits with 7, a code that cannot be mistaken for a default 0.
  auto child = start_process(SpawnRequest{
      .program = "/bin/sh",
      .arguments = {"C:\\Jogos\\" + name, "-c",
                    "while [ ! -e \"$0\" ]; do sleep 0.01; done; exit 7", stop.string()},
  });
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_FALSE(child->ended());

  // Right after the start the child may still be between fork and exec (listed under another
  // name), so the listing is asked again until the program's own name shows.
  std::optional<std::vector<ProcessEntry>> listed;
  std::string child_name;
  // At most 500 attempts 10 ms apart, about 5 seconds of waiting.
  for (int attempt = 0; attempt < 500 && child_name != name; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto now = list_processes();
    ASSERT_TRUE(now.has_value());
    listed = std::move(*now);
    const auto found = std::find_if(listed->begin(), listed->end(),
                                    [&](const ProcessEntry& e) { return e.pid == child->pid(); });
    // Only the name may lag behind: a child that has not been reaped has its /proc entry from the
    // start, so its pid must be in each list.
    ASSERT_NE(found, listed->end());
    child_name = found->name;
  }
  EXPECT_EQ(child_name, name);
  EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [](const ProcessEntry& e) {
    return e.pid == static_cast<std::uint32_t>(::getpid()) && e.name == "platform_test";
  }));

  test::write_file(stop, "");
  ASSERT_TRUE(wait_end(*child));
  EXPECT_EQ(child->exit_code(), 7);
  EXPECT_TRUE(child->ended());  // stays ended once reaped
}

TEST(Processes, ProgramThatCannotStart) {
  test::TempFolder folder;
  struct Case {
    const char* name;
    std::filesystem::path program;
    std::filesystem::path working_folder;
    std::string error;
  };
  test::write_file(folder / "sem-permissao", "#!/bin/sh\n");
  // The last case has a program that exists, so its error can only come from changing the folder.
  // It shows that failures of the child's file actions reach the caller like a failed exec.
  const Case cases[] = {
      {"missing program", folder / "nada", {}, "No such file or directory"},
      {"not executable", folder / "sem-permissao", {}, "Permission denied"},
      {"missing working folder", "/bin/sh", folder / "nenhuma", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto child = start_process(SpawnRequest{.program = c.program,
                                                  .arguments = {c.program.string()},
                                                  .working_folder = c.working_folder});
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), c.error);
  }
}

TEST(Processes, OwnExecutablePath) {
  const auto own = own_executable_path();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->filename(), "platform_test");
  EXPECT_TRUE(std::filesystem::is_regular_file(*own));
}

TEST(Processes, LinuxHasNoRegistryNorWindowsFolders) {
  // With no registry on this system, a value and a list of subkeys both come back as nullopt, not
  // as an empty string or an empty list.
  const Registry registry = system_registry();
  EXPECT_EQ(registry.read_string(RegistryRoot::current_user, "Software\\Valve\\Steam", "SteamPath"),
            std::nullopt);
  EXPECT_EQ(registry.subkeys(RegistryRoot::classes_root, "arcanemp"), std::nullopt);
  const SystemFolders folders = system_folders();
  EXPECT_EQ(folders.system_root, std::nullopt);
  EXPECT_EQ(folders.program_data, std::nullopt);
  for (char letter = 'C'; letter <= 'Z'; ++letter) EXPECT_EQ(folders.drive(letter), std::nullopt);
}

}  // namespace
}  // namespace morvala
