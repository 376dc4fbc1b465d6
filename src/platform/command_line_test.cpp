/*
 * Runs a table of argument lists through windows_command_line and compares each result with the
 * exact expected line, so it covers both the bare and the quoted form of an argument. No process
 * is started.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvala {
namespace {

// The quoting is checked here against the C runtime's rules; the Windows tests check that a
// started program receives exactly the arguments.
TEST(WindowsCommandLine, EachArgumentComesBackWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // Expected text, escaped once more for C++. In "backslashes before a quote" the argument holds
    // two backslashes and a quote: the two become four, the quote gets one of its own, and five
    // stand before it in the line.
    std::string line;
  } const cases[] = {
      {"plain link",
       {"C:\\ArcaneMP\\ArcaneMPLauncher.exe", "arcanemp://1.2.3.4:7777?ticket=abc"},
       "C:\\ArcaneMP\\ArcaneMPLauncher.exe arcanemp://1.2.3.4:7777?ticket=abc"},
      {"program in a folder with spaces",
       {"C:\\Program Files\\ArcaneMP\\ArcaneMPLauncher.exe", "x"},
       "\"C:\\Program Files\\ArcaneMP\\ArcaneMPLauncher.exe\" x"},
      {"link with a space and quotes",
       {"p", "arcanemp://h:1?ticket=a \"b\""},
       "p \"arcanemp://h:1?ticket=a \\\"b\\\"\""},
      {"empty argument", {"p", ""}, "p \"\""},
      {"trailing backslash inside quotes",
       {"p", "C:\\pasta com espaço\\"},
       "p \"C:\\pasta com espaço\\\\\""},
      {"backslashes before a quote", {"p", "a\\\\\"b"}, "p \"a\\\\\\\\\\\"b\""},
      {"backslashes not before a quote stay", {"p", "a\\\\b c"}, "p \"a\\\\b c\""},
      {"bare backslashes", {"p", "C:\\a\\"}, "p C:\\a\\"},
      {"tab and newline", {"p", "a\tb\nc"}, "p \"a\tb\nc\""},
  };
  for (const Case& c : cases) {
    // Names the failing row, since every row shares one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows_command_line(c.arguments), c.line);
  }
}

}  // namespace
}  // namespace morvala
