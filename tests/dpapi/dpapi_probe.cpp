// Saves or loads the launcher key through the key store in a given data folder, for the test that
// moves a key file from one Windows user to another.
//   morvala-dpapi-probe salvar <folder> <key>   → exit 0 once saved
//   morvala-dpapi-probe carregar <folder>       → prints the key, or "nada"; then whether the
//                                                  file is still there ("arquivo" / "sem arquivo")
#include <cstdio>
#include <string>

#include "conta/key_store.h"

int main(int argc, char** argv) {
  using namespace morvala;
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  KeyStore store(argv[2], user_protection());
  if (mode == "salvar" && argc == 4) return store.save(argv[3]) ? 0 : 1;
  if (mode != "carregar") return 2;
  const auto key = store.load();
  std::printf("%s\n%s\n", key ? key->c_str() : "nada",
              std::filesystem::exists(store.file()) ? "arquivo" : "sem arquivo");
  return 0;
}
