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

// The lower-case letter of `c`, for the scripts dobrar_caixa covers.
char32_t minuscula(char32_t c) {
  const auto par_par = [](char32_t x) { return x | 1; };                // upper even, lower odd
  const auto par_impar = [](char32_t x) { return ((x - 1) | 1) + 1; };  // upper odd, lower even
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return par_par(c);
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return par_impar(c);
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

void acrescentar_utf8(std::string& saida, char32_t c) {
  if (c < 0x80) {
    saida += static_cast<char>(c);
  } else {  // every letter folded here is below U+0800
    saida += static_cast<char>(0xC0 | (c >> 6));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string dobrar_caixa(std::string_view texto) {
  std::string saida;
  saida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const auto byte = static_cast<unsigned char>(texto[i]);
    if (byte < 0x80) {
      acrescentar_utf8(saida, minuscula(byte));
      ++i;
      continue;
    }
    // Two-byte sequences hold every letter folded here; anything else is copied byte for byte.
    if ((byte & 0xE0) == 0xC0 && i + 1 < texto.size() &&
        (static_cast<unsigned char>(texto[i + 1]) & 0xC0) == 0x80) {
      const char32_t c = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(texto[i + 1]) & 0x3Fu);
      if (c >= 0x80) {
        acrescentar_utf8(saida, minuscula(c));
        i += 2;
        continue;
      }
    }
    saida += texto[i];
    ++i;
  }
  return saida;
}

std::expected<void, std::string> registrar_nome(NomesDoZip& vistos, const DestinoEntrada& destino,
                                                std::string_view nome) {
  std::string caminho;
  for (const std::string& parte : destino.partes) {
    if (!caminho.empty()) caminho += '/';
    caminho += parte;
    const auto [onde, novo] = vistos.por_chave.try_emplace(dobrar_caixa(caminho), caminho);
    if (!novo && onde->second != caminho) {
      return std::unexpected("Caminho inválido no zip: " + std::string(nome));
    }
  }
  return {};
}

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
