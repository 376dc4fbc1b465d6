#include "cliente/zip_names.h"

#include <algorithm>
#include <optional>
#include <span>

namespace morvala {

namespace {

bool separador(char c) { return c == '/' || c == '\\'; }

// The components of `text`, split on either separator, without empty and "." components.
std::vector<std::string_view> componentes(std::string_view text) {
  std::vector<std::string_view> partes;
  std::size_t inicio = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !separador(text[i])) continue;
    const std::string_view parte = text.substr(inicio, i - inicio);
    if (!parte.empty() && parte != ".") partes.push_back(parte);
    inicio = i + 1;
  }
  return partes;
}

// Resolves ".." against the names before it; nothing when one climbs above the start.
std::optional<std::vector<std::string>> resolver(std::span<const std::string_view> partes) {
  std::vector<std::string> pilha;
  for (const std::string_view parte : partes) {
    if (parte == "..") {
      if (pilha.empty()) return std::nullopt;
      pilha.pop_back();
    } else {
      pilha.emplace_back(parte);
    }
  }
  return pilha;
}

// Windows' device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9), whatever the case and with any
// extension or trailing dots and spaces ("nul.txt", "Con ."): a file of that name opens the
// device instead, so no system gets one from a zip.
bool nome_de_dispositivo(std::string_view parte) {
  std::string base(parte.substr(0, parte.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::expected<DestinoEntrada, std::string> destino_da_entrada(std::string_view nome,
                                                              std::string_view raiz) {
  const auto invalido = [&] {
    return std::unexpected("Caminho inválido no zip: " + std::string(nome));
  };
  if (!nome.empty() && separador(nome.front())) return invalido();  // root: "/x", "\x", "\\host"
  const std::vector<std::string_view> partes = componentes(nome);
  for (const std::string_view parte : partes) {
    if (parte.find(':') != std::string_view::npos) return invalido();  // "C:", "x:stream"
    if (nome_de_dispositivo(parte)) return invalido();                 // "CON", "nul.txt"
  }
  if (!resolver(partes)) return invalido();

  DestinoEntrada destino;
  const std::vector<std::string_view> topo = componentes(raiz);
  if (partes.size() < topo.size() || !std::equal(topo.begin(), topo.end(), partes.begin())) {
    return destino;  // beside the top folder: not extracted
  }
  const auto resto = resolver(std::span(partes).subspan(topo.size()));
  if (!resto) return invalido();  // climbs out of the top folder
  if (resto->empty()) return destino;
  destino.tipo =
      separador(nome.back()) ? DestinoEntrada::Tipo::pasta : DestinoEntrada::Tipo::arquivo;
  destino.partes = *resto;
  for (const std::string& parte : destino.partes) {
    if (!destino.relativo.empty()) destino.relativo += '/';
    destino.relativo += parte;
  }
  return destino;
}

}  // namespace morvala
