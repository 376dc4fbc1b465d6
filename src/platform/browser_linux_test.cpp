// The desktop's browser opener on Linux, against a stand-in browser that the desktop's own
// associations (a desktop entry and mimeapps.list in the test's XDG folders) name for https.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/browser.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using test::read_file;
using test::TempFolder;

// Once per process: GIO reads the desktop's associations the first time it is asked.
class Desktop {
 public:
  Desktop() {
    std::filesystem::create_directories(folder_ / "data/applications");
    std::filesystem::create_directories(folder_ / "config");
    const auto browser = folder_ / "browser.sh";
    std::ofstream(browser) << "#!/bin/sh\n"
                           << "env > '" << (folder_ / "env.tmp").string() << "'\n"
                           << "mv '" << (folder_ / "env.tmp").string() << "' '"
                           << (folder_ / "env.txt").string() << "'\n";
    ::chmod(browser.c_str(), 0755);
    std::ofstream(folder_ / "data/applications/standin-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" << browser.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(folder_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=standin-browser.desktop\n";
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (folder_ / "none").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (folder_ / "none").c_str(), 1);
  }

  // The environment the browser started with ("" if it did not start within ten seconds).
  std::string open_and_read_environment(const std::string& url) {
    std::filesystem::remove(folder_ / "env.txt");
    if (!open_url_in_system_browser(url)) return "";
    for (int i = 0; i < 200 && !std::filesystem::exists(folder_ / "env.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return read_file(folder_ / "env.txt");
  }

 private:
  TempFolder folder_;
};

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

TEST(SystemBrowser, StartsWithoutThePageEngineSettingsAndWithTheUsersOwn) {
  struct Case {
    const char* jit;  // JSC_useDFGJIT in the launcher's environment
    bool inherited;
  };
  for (const Case& c : {Case{"false", false}, Case{"true", true}}) {
    SCOPED_TRACE(c.jit);
    ::setenv("JSC_useDFGJIT", c.jit, 1);
    ::setenv("MORVALA_TEST_MARK", "kept", 1);
    const std::string environment =
        desktop().open_and_read_environment("https://site.invalid/entrar?c=1");
    ASSERT_NE(environment, "") << "the stand-in browser did not start";
    EXPECT_NE(environment.find("MORVALA_TEST_MARK=kept\n"), std::string::npos);
    EXPECT_EQ(environment.find("JSC_useDFGJIT=" + std::string(c.jit) + "\n") != std::string::npos,
              c.inherited);
  }
  ::unsetenv("JSC_useDFGJIT");
}

}  // namespace
}  // namespace morvala
