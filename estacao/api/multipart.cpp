/*
 * Streams a multipart body through a state machine driven by Ler. It first drains pending text,
 * then reads the open file of the current part, then builds the next part's boundary and headers,
 * and finally adds the closing boundary once. Ler returns fewer bytes than asked only when the
 * body has ended. Reiniciar clears the same state so the body can be sent again from the start.
 */
#include "estacao/api/multipart.h"

#include <algorithm>

namespace estacao {

CorpoMultipart::CorpoMultipart(std::string fronteira, std::vector<ParteMultipart> partes)
    : fronteira_(std::move(fronteira)), partes_(std::move(partes)) {}

Resultado<size_t> CorpoMultipart::Ler(char* destino, size_t n) {
  size_t escrito = 0;
  while (escrito < n) {
    if (pos_ < pendente_.size()) {
      size_t k = std::min(n - escrito, pendente_.size() - pos_);
      std::copy_n(pendente_.data() + pos_, k, destino + escrito);
      pos_ += k;
      escrito += k;
      continue;
    }
    if (arquivo_) {
      auto r = arquivo_->Ler(destino + escrito, n - escrito);
      if (!r) return Falha(r.error());
      // A zero-byte read is end of file: the file is dropped and the same call goes on to the next
      // part.
      if (*r == 0) {
        (void)arquivo_->Fechar();  // só leitura: tudo já foi lido
        arquivo_.reset();
      }
      escrito += *r;
      continue;
    }
    pendente_.clear();
    pos_ = 0;
    if (proxima_ < partes_.size()) {
      const ParteMultipart& p = partes_[proxima_];
      // The first part has no leading CRLF, but later ones need it to end the previous content:
      // with boundary "ab", part two starts "\r\n--ab\r\n".
      pendente_ = (proxima_ == 0 ? "--" : "\r\n--") + fronteira_ + "\r\n";
      for (const auto& [nome, valor] : p.Cabecalhos) pendente_ += nome + ": " + valor + "\r\n";
      pendente_ += "\r\n";
      if (p.Caminho.empty()) {
        pendente_ += p.Texto;
      } else {
        auto a = plataforma::Atual().Abrir(p.Caminho);
        if (!a) return Falha(a.error());
        arquivo_ = std::move(*a);
      }
      ++proxima_;
      continue;
    }
    if (!fechado_) {
      pendente_ = "\r\n--" + fronteira_ + "--\r\n";
      fechado_ = true;
      continue;
    }
    break;  // fim do corpo
  }
  return escrito;
}

Erro CorpoMultipart::Reiniciar() {
  if (arquivo_) (void)arquivo_->Fechar();  // só leitura: o corpo recomeça do início
  arquivo_.reset();
  proxima_ = 0;
  pendente_.clear();
  pos_ = 0;
  fechado_ = false;
  return {};
}

Resultado<std::string> NovaFronteira() {
  unsigned char b[30];
  if (Erro e = plataforma::Atual().BytesAleatorios(b, sizeof b)) return Falha(e);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += kHex[c >> 4];
    s += kHex[c & 15];
  }
  return s;
}

}  // namespace estacao
