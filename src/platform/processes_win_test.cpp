// Processes and the registry on Windows (under Wine): the loader's start with exactly one
// argument however the link is written, the added variable and the working folder; the process
// list; keys written with reg.exe read back; the system's fixed folders.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/system_folders.h"
#include "temp_folder.h"
#include "wine.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::TempFolder;

// Waits (bounded) for a started process to end.
bool wait_end(ChildProcess& child) {
  // 3000 rounds of 10 ms allow at least 30 seconds.
  for (int i = 0; i < 3000; ++i) {
    if (child.ended()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Only text closed by a newline counts, and empty lines are kept: "a\n\nb" gives "a" and "". An
// empty link therefore still takes up its line in the record.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

// The probe copied under the loader's name into a folder with a space in its name.
std::filesystem::path loader_in(const TempFolder& folder) {
  // The copy lives inside the TempFolder, so the path returned is usable only while `folder`
  // exists. Its space means that an unquoted argv[0] would be split.
  const auto client = folder / "Arcane MP";
  std::filesystem::create_directories(client);
  std::filesystem::copy_file(MORVALA_WINDOWS_PROBE_EXE, client / "ArcaneMPLauncher.exe");
  return client / "ArcaneMPLauncher.exe";
}

// Each link makes a full trip through the quoting of start_process and the argument parsing of a
// real program, and the probe's record must give it back unchanged.
TEST(WindowsProcesses, TheLoaderGetsExactlyOneArgumentHoweverTheLinkIsWritten) {
  TempFolder folder;
  const auto loader = loader_in(folder);
  const auto work = folder / "pasta de trabalho";
  std::filesystem::create_directories(work);
  const auto record = folder / "registro.txt";
  // The probe gets the record's path through the inherited environment, which leaves its argument
  // list to the link alone.
  SetEnvironmentVariableW(L"MORVALA_SONDA_REGISTRO", record.c_str());
  SetEnvironmentVariableW(L"MORVALA_SONDA", L"herdada");
  SetEnvironmentVariableW(L"MAFIAHUBLAUNCHURL", L"antigo");  // replaced whatever its case

  // Each link strains the quoting differently. Spaces would split it, inner quotes would end it
  // early, a final backslash could escape a closing quote, and a backslash before a quote needs
  // both escaped. The empty link disappears from argv unless it is written as a pair of quotes.
  const std::string links[] = {
      "arcanemp://1.2.3.4:7777?ticket=abc",
      "arcanemp://1.2.3.4:7777?password=a%20b&ticket=",
      "arcanemp://h:1?ticket=com espaço e \"aspas\"",
      "arcanemp://h:1?ticket=barra\\",
      "arcanemp://h:1?ticket=\\\"",
      "",
  };
  for (const std::string& link : links) {
    SCOPED_TRACE(link);
    // Without this, a probe that wrote nothing could pass on the record of the previous link.
    std::filesystem::remove(record);
    auto child = start_process(SpawnRequest{.program = loader,
                                            .arguments = {loader.string(), link},
                                            .working_folder = work,
                                            .added_env = {{"MafiaHubLaunchURL", link}}});
    ASSERT_TRUE(child) << child.error();
    EXPECT_GT(child->pid(), 0u);
    ASSERT_TRUE(wait_end(*child));
    EXPECT_EQ(child->exit_code(), 0);
    const auto got = lines(read_file(record));
    // The size is asserted first because the checks below index up to got[5].
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], "1");
    EXPECT_EQ(got[1], link);
    // For the empty link this line reads "(nenhuma)", while got[1] stays an empty line.
    EXPECT_EQ(got[2], link.empty() ? "(nenhuma)" : link);
    EXPECT_EQ(got[3], "1");
    EXPECT_EQ(got[4], "herdada");
    // Compared as paths, so slash and backslash count as the same separator.
    EXPECT_EQ(std::filesystem::path(got[5]), work);
  }
  // A null value removes the variable from this process, so children started by later tests do not
  // inherit it.
  SetEnvironmentVariableW(L"MAFIAHUBLAUNCHURL", nullptr);
  SetEnvironmentVariableW(L"MORVALA_SONDA", nullptr);
}

TEST(WindowsProcesses, ListedByNameUntilItEnds) {
  TempFolder folder;
  const auto loader = loader_in(folder);
  const auto record = folder / "registro.txt";
  SetEnvironmentVariableW(L"MORVALA_SONDA_REGISTRO", record.c_str());
  // With "esperar" the probe stays alive until the .sair file written below appears, then exits
  // with 7. No working folder is given, so it runs in this process's own.
  auto child =
      start_process(SpawnRequest{.program = loader, .arguments = {loader.string(), "esperar"}});
  ASSERT_TRUE(child) << child.error();
  // Gives the name listed for the child's pid, or an empty string when the pid is not in the list.
  // A list that could not be taken fails the expectation and is then treated as empty, so it is
  // not dereferenced.
  const auto listed = [&] {
    const auto all = list_processes();
    EXPECT_TRUE(all);
    for (const ProcessEntry& entry : all.value_or(std::vector<ProcessEntry>{})) {
      if (entry.pid == child->pid()) return entry.name;
    }
    return std::string();
  };
  // One look is enough here: on Windows the process already carries its program's name when
  // CreateProcessW returns, with no step between fork and exec.
  EXPECT_EQ(listed(), "ArcaneMPLauncher.exe");
  EXPECT_FALSE(child->ended());
  test::write_file(folder / "registro.txt.sair", "");
  ASSERT_TRUE(wait_end(*child));
  EXPECT_EQ(child->exit_code(), 7);
  // `child` still holds the process handle at this point, and the ended process must be missing
  // from the list all the same.
  EXPECT_EQ(listed(), "");
}

TEST(WindowsProcesses, ProgramThatCannotStartGivesTheSystemsText) {
  TempFolder folder;
  const auto missing = folder / "ArcaneMPLauncher.exe";
  auto child = start_process(SpawnRequest{.program = missing, .arguments = {missing.string()}});
  ASSERT_FALSE(child);
  // The text depends on the language of the system, so only its presence is checked.
  EXPECT_FALSE(child.error().empty());
  // With no arguments start_process returns before it reaches CreateProcessW.
  EXPECT_FALSE(start_process(SpawnRequest{.program = missing}));
}

TEST(WindowsProcesses, OwnExecutablePath) {
  const auto own = own_executable_path();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->filename(), L"platform_test.exe");
}

// Runs reg.exe with these arguments (quoted by the same start as the loader's) and waits.
void reg(std::vector<std::string> arguments) {
  // The vector is taken by value so that argv[0] can be put in front without changing the
  // caller's.
  arguments.insert(arguments.begin(), "reg.exe");
  auto child = start_process(
      SpawnRequest{.program = L"C:\\windows\\system32\\reg.exe", .arguments = arguments});
  // A failed assertion in this helper returns from the helper only; the calling test is marked as
  // failed but goes on with its next line.
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(wait_end(*child));
  ASSERT_EQ(child->exit_code(), 0);
}

TEST(WindowsRegistry, KeysWrittenWithRegReadBack) {
  const std::string key = "Software\\Classes\\morvala-teste\\shell\\open\\command";
  // The inner quotes, the space and the percent sign have to pass through the command line to
  // reg.exe and come back from the registry unchanged.
  const std::string command = "\"C:\\Program Files\\ArcaneMP\\ArcaneMPLauncher.exe\" \"%1\"";
  // /ve writes the key's default value, which is read back below with an empty name. /f stops
  // reg.exe from asking before it overwrites, a question that would keep it from ending.
  reg({"add", "HKCU\\" + key, "/ve", "/d", command, "/f"});
  reg({"add", "HKCU\\Software\\MorvalaTeste\\Jogos\\Ação", "/v", "Pasta", "/d", "D:\\Jogos\\Ação",
       "/f"});
  reg({"add", "HKCU\\Software\\MorvalaTeste\\Jogos\\Outro", "/v", "Numero", "/t", "REG_DWORD", "/d",
       "7", "/f"});
  reg({"add", "HKCU\\Software\\MorvalaTeste", "/v", "Expandida", "/t", "REG_EXPAND_SZ", "/d",
       "%SystemRoot%\\x", "/f"});

  const Registry registry = system_registry();
  EXPECT_EQ(registry.read_string(RegistryRoot::current_user, key, ""), command);
  // HKCU\Software\Classes shows through HKEY_CLASSES_ROOT (on Windows; Wine keeps them apart).
  if (!test::running_under_wine()) {
    EXPECT_EQ(
        registry.read_string(RegistryRoot::classes_root, "morvala-teste\\shell\\open\\command", ""),
        command);
  }
  // The accented key and data check the conversion between UTF-8 and UTF-16 in both directions.
  EXPECT_EQ(registry.read_string(RegistryRoot::current_user, "Software\\MorvalaTeste\\Jogos\\Ação",
                                 "Pasta"),
            "D:\\Jogos\\Ação");
  EXPECT_EQ(registry.read_string(RegistryRoot::current_user, "Software\\MorvalaTeste", "Expandida"),
            "%SystemRoot%\\x");  // as stored, not expanded
  // Not a string, a missing name, a missing key.
  EXPECT_EQ(registry.read_string(RegistryRoot::current_user, "Software\\MorvalaTeste\\Jogos\\Outro",
                                 "Numero"),
            std::nullopt);
  EXPECT_EQ(registry.read_string(RegistryRoot::current_user, "Software\\MorvalaTeste", "Nada"),
            std::nullopt);
  EXPECT_EQ(registry.read_string(RegistryRoot::local_machine, "Software\\MorvalaNada", ""),
            std::nullopt);

  auto names = registry.subkeys(RegistryRoot::current_user, "Software\\MorvalaTeste\\Jogos");
  ASSERT_TRUE(names);
  // The order of the subkeys is not relied on, so they are sorted before the comparison.
  std::ranges::sort(*names);
  EXPECT_EQ(*names, (std::vector<std::string>{"Ação", "Outro"}));
  // A missing key gives nullopt, which a caller can tell apart from an empty list.
  EXPECT_EQ(registry.subkeys(RegistryRoot::current_user, "Software\\MorvalaNada"), std::nullopt);

  // Deleting the top key takes everything beneath it along, so one call per tree clears what the
  // test wrote.
  reg({"delete", "HKCU\\Software\\Classes\\morvala-teste", "/f"});
  reg({"delete", "HKCU\\Software\\MorvalaTeste", "/f"});
  // This is the same Registry object that returned the command earlier, so the answer must come
  // from the system and not from a remembered value.
  EXPECT_EQ(registry.read_string(RegistryRoot::current_user, key, ""), std::nullopt);
}

TEST(WindowsSystemFolders, FixedFoldersAndDrives) {
  const SystemFolders folders = system_folders();
  EXPECT_EQ(folders.system_root, std::filesystem::path(L"C:\\Windows"));
  EXPECT_EQ(folders.program_data, std::filesystem::path(L"C:\\ProgramData"));
  EXPECT_EQ(folders.drive('C'), std::filesystem::path(L"C:\\"));
  EXPECT_EQ(folders.drive('A'), std::nullopt);
  // '@' is the character just before 'A', so it probes the lower edge of the range of letters.
  EXPECT_EQ(folders.drive('@'), std::nullopt);
}

}  // namespace
}  // namespace morvala
