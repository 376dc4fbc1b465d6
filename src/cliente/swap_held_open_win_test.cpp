// The swap on Windows (under Wine), with the system's own rename: the installed client's folder
// held open without delete sharing, as a running client holds it, is refused with access denied
// and tried again every 500 ms until it is let go.
#include <gtest/gtest.h>
#include <windows.h>

#include <future>

#include "cliente/swap.h"
#include "temp_folder.h"
#include "test_clock.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

TEST(TrocaNoWindows, AFolderHeldOpenIsTriedAgainUntilItIsLetGo) {
  test::TempFolder area;
  const auto preparo = area / "client.novo";
  const auto cliente = area / "client";
  write_file(preparo / "novo.txt", "novo");
  write_file(cliente / "antigo.txt", "antigo");
  HANDLE held = CreateFileW(cliente.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  test::TestClock clock;
  auto troca = std::async(std::launch::async, [&] {
    return trocar_pastas(preparo, cliente, clock, renomear_do_sistema());
  });
  const auto primeira = clock.wait_for_sleep(1);
  ASSERT_TRUE(primeira) << "the held folder was not refused";
  EXPECT_EQ(*primeira, 500ms);
  clock.advance(500ms);
  ASSERT_TRUE(clock.wait_for_sleep(2));
  EXPECT_EQ(read_file(cliente / "antigo.txt"), "antigo");

  CloseHandle(held);
  clock.advance(500ms);
  const auto resultado = troca.get();
  ASSERT_TRUE(resultado) << resultado.error();
  EXPECT_EQ(read_file(cliente / "novo.txt"), "novo");
  EXPECT_FALSE(std::filesystem::exists(area / "client.velho"));
  EXPECT_FALSE(std::filesystem::exists(preparo));
}

}  // namespace
}  // namespace morvala
