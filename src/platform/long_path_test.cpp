// The long form of Windows paths, over a table of the paths the launcher meets: drive paths,
// shares, relative parts, "." and "..", forward slashes, paths already long.
#include "platform/long_path.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(LongPath, MadeAbsoluteAndResolvedAsWindowsReadsThePlainForm) {
  const std::wstring deep(300, L'x');
  const struct {
    std::wstring path;
    const wchar_t* current;
    std::wstring long_form;
  } cases[] = {
      // Drive paths.
      {L"C:\\Users\\ana\\AppData\\Local\\Morvala", L"D:\\w",
       L"\\\\?\\C:\\Users\\ana\\AppData\\Local\\Morvala"},
      {L"C:\\", L"D:\\w", L"\\\\?\\C:\\"},
      {L"c:\\client", L"D:\\w", L"\\\\?\\c:\\client"},
      {L"C:/Users/ana/Morvala/client.novo", L"D:\\w",
       L"\\\\?\\C:\\Users\\ana\\Morvala\\client.novo"},
      {L"C:\\Users//ana\\\\Morvala\\", L"D:\\w", L"\\\\?\\C:\\Users\\ana\\Morvala"},
      {L"C:\\Morvala\\client\\" + deep, L"D:\\w", L"\\\\?\\C:\\Morvala\\client\\" + deep},
      // "." and "..", never above the drive.
      {L"C:\\a\\.\\b\\..\\c", L"D:\\w", L"\\\\?\\C:\\a\\c"},
      {L"C:\\..\\..\\a", L"D:\\w", L"\\\\?\\C:\\a"},
      {L"C:\\a\\b\\..\\..\\..", L"D:\\w", L"\\\\?\\C:\\"},
      // The last part loses its trailing dots and spaces; the ones before keep theirs.
      {L"C:\\a\\leia-me. .", L"D:\\w", L"\\\\?\\C:\\a\\leia-me"},
      {L"C:\\pasta.\\b", L"D:\\w", L"\\\\?\\C:\\pasta\\b"},
      {L"C:\\pasta..\\b", L"D:\\w", L"\\\\?\\C:\\pasta..\\b"},
      {L"C:\\a\\b .\\", L"D:\\w", L"\\\\?\\C:\\a\\b "},
      // A device's name opens the device wherever it stands last.
      {L"C:\\Morvala\\NUL", L"D:\\w", L"\\\\.\\NUL"},
      {L"dados\\con.txt", L"D:\\w", L"\\\\.\\con"},
      {L"C:\\x\\COM1 .", L"D:\\w", L"\\\\.\\COM1"},
      {L"C:\\x\\COM10", L"D:\\w", L"\\\\?\\C:\\x\\COM10"},
      {L"C:\\x\\nulo", L"D:\\w", L"\\\\?\\C:\\x\\nulo"},
      // Relative parts, against the current folder.
      {L"client\\ArcaneMP.dll", L"C:\\Users\\ana", L"\\\\?\\C:\\Users\\ana\\client\\ArcaneMP.dll"},
      {L"..\\outra", L"C:\\Users\\ana", L"\\\\?\\C:\\Users\\outra"},
      {L".", L"C:\\Users\\ana", L"\\\\?\\C:\\Users\\ana"},
      {L"", L"C:\\Users\\ana", L"\\\\?\\C:\\Users\\ana"},
      {L"\\Temp\\x", L"D:\\w\\v", L"\\\\?\\D:\\Temp\\x"},
      {L"D:x", L"D:\\w", L"\\\\?\\D:\\w\\x"},
      {L"d:x", L"D:\\w", L"\\\\?\\d:\\w\\x"},
      {L"E:x", L"D:\\w", L"\\\\?\\E:\\x"},
      {L"a", L"\\\\?\\C:\\longa\\atual", L"\\\\?\\C:\\longa\\atual\\a"},
      // Shares, never above the share.
      {L"\\\\servidor\\jogos\\Morvala\\client", L"C:\\w",
       L"\\\\?\\UNC\\servidor\\jogos\\Morvala\\client"},
      {L"//servidor/jogos/a/../b", L"C:\\w", L"\\\\?\\UNC\\servidor\\jogos\\b"},
      {L"\\\\servidor\\jogos\\..\\..\\x", L"C:\\w", L"\\\\?\\UNC\\servidor\\jogos\\x"},
      {L"\\\\servidor\\jogos", L"C:\\w", L"\\\\?\\UNC\\servidor\\jogos\\"},
      {L"dados\\a", L"\\\\servidor\\jogos\\Morvala",
       L"\\\\?\\UNC\\servidor\\jogos\\Morvala\\dados\\a"},
      {L"\\a", L"\\\\servidor\\jogos\\Morvala", L"\\\\?\\UNC\\servidor\\jogos\\a"},
      {L"a", L"\\\\?\\UNC\\servidor\\jogos\\d", L"\\\\?\\UNC\\servidor\\jogos\\d\\a"},
      // Already long, or a device's: as they are (the system takes them literally).
      {L"\\\\?\\C:\\a\\..\\b", L"D:\\w", L"\\\\?\\C:\\a\\..\\b"},
      {L"\\\\?\\UNC\\servidor\\jogos\\x", L"D:\\w", L"\\\\?\\UNC\\servidor\\jogos\\x"},
      {L"\\\\.\\pipe\\morvala", L"D:\\w", L"\\\\.\\pipe\\morvala"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.path).substr(0, 80) + " in " + narrow(c.current));
    EXPECT_EQ(narrow(long_path_form(c.path, c.current)), narrow(c.long_form));
  }
}

}  // namespace
}  // namespace morvala
