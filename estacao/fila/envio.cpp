/*
 * Sums the byte sizes of the envio's files, leaving attachments out.
 */
#include "estacao/fila/envio.h"

namespace estacao {

int64_t Envio::TamanhoTotal() const {
  int64_t total = 0;
  for (const auto& a : Arquivos) total += a.Tamanho;
  return total;
}

}  // namespace estacao
