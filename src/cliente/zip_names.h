#pragma once
// Where an entry of the client zip may land, decided from its stored name alone.
//
// Names are read with both "/" and "\" as separators whatever the system, since the zip is made
// for Windows. Refused: an absolute name, one with a drive or root part (any component holding
// ":" names a drive or, on Windows, a file stream), a component that is a Windows device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension), and ".." components that
// climb above the archive's root or, once the top folder `raiz` is removed, above that folder,
// which would put the entry outside the staging folder. Empty and "." components are dropped; ".."
// inside the path is resolved on the names, so the result never leaves the staging folder. Pure:
// used on every entry before anything is written.
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvala {

struct DestinoEntrada {
  enum class Tipo {
    ignorar,  // outside `raiz`, or `raiz` itself: not extracted
    pasta,    // the stored name ends with "/" or "\"
    arquivo,
  };
  Tipo tipo = Tipo::ignorar;
  std::vector<std::string> partes;  // the path under the staging folder, one name per component
  std::string relativo;             // those names joined with "/", for messages
};

// The destination of the entry named `nome` (as stored) in a zip whose top folder is `raiz`
// (empty: nothing is stripped), or the failure text "Caminho inválido no zip: {nome}".
std::expected<DestinoEntrada, std::string> destino_da_entrada(std::string_view nome,
                                                              std::string_view raiz);

// The paths an archive has unpacked so far, each folder and file keyed by its name with letter
// case folded: Windows would put two names that differ only in case in one place.
struct NomesDoZip {
  std::unordered_map<std::string, std::string> por_chave;  // folded path -> path as written
};

// Records `destino` (an entry named `nome` as stored) in `vistos`, or fails with "Caminho
// inválido no zip: {nome}" when it or one of its folders differs only in letter case from a path
// recorded before. The same path twice (a folder named again by its files) is no collision.
std::expected<void, std::string> registrar_nome(NomesDoZip& vistos, const DestinoEntrada& destino,
                                                std::string_view nome);

// `texto` (UTF-8) with the upper-case letters of the Latin, Greek and Cyrillic alphabets made
// lower case, the letters a Windows volume compares without case that a client file can carry;
// other characters, and bytes that are not UTF-8, are kept as they are.
std::string dobrar_caixa(std::string_view texto);

}  // namespace morvala
