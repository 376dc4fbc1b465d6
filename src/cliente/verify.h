#pragma once
// `verificar`: checks an installed client against its install record, file by file.
//
// Every recorded file is looked at through its path from the client folder down: a name that is
// missing, or a folder on the way that is not a plain folder (a link, a junction, a file), makes
// it "faltando"; a file of another size is "tamanho"; a link, a folder or anything else in its
// place, a file that cannot be read and one whose SHA-256 differs are "diferente". Nothing is
// followed through a link and nothing is written. Files named in `nao_julgar` (those the
// launcher itself rewrites) and files the record does not name are not judged. Files are hashed
// on several threads at once, the largest first, each read in pieces of 1 MiB, so memory stays
// flat whatever the client's size. "verificacao" {feito, total} (bytes read, bytes to read) is
// sent at the start, at most every 200 ms and at the end. The cancel token is read before every
// piece; blocking.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "cliente/install_record.h"
#include "core/clock.h"
#include "core/events.h"

namespace morvala {

enum class Motivo { faltando, tamanho, diferente };

std::string_view palavra_do_motivo(Motivo motivo);

struct Problema {
  std::size_t indice = 0;  // into the record's files
  Motivo motivo = Motivo::faltando;
};

struct ResultadoDaVerificacao {
  std::size_t arquivos = 0;         // files judged
  std::vector<Problema> problemas;  // sorted by path (byte order)
};

struct Verificacao {
  std::filesystem::path cliente;
  const RegistroDaInstalacao& registro;
  std::vector<std::string> nao_julgar;  // paths inside the client folder, as recorded
  Clock& clock;
  Emit emit;
  std::stop_token cancel;
  unsigned linhas = 0;  // hashing threads; 0: one per core, at most 4
};

// The failure text is "cancelado" or the system's text of a thread that could not start.
std::expected<ResultadoDaVerificacao, std::string> verificar(const Verificacao& verificacao);

}  // namespace morvala
