/*
 * Reads the label on a file's first page through a cache keyed by path and checked against size
 * and modification time, so an unchanged file is decoded once. The mutex guards only the cache and
 * counter; decoding runs outside it, so two threads may decode the same new file, and the later
 * insert overwrites the earlier.
 */
#include "estacao/qr/leitor_qr.h"

#include <algorithm>

#include "estacao/qr/codigos.h"
#include "estacao/qr/pagina.h"

namespace estacao::qr {

namespace {

// Sem QR não é falha de leitura: para o extrator, é como não ter leitor.
class ErroSemQR final : public NoErro {
 public:
  std::string Texto() const override { return "nenhum código QR na primeira página"; }
  bool EhTambem(const NoErro& alvo) const override { return &alvo == errQRIndisponivel.No(); }
};

}  // namespace

const Erro errSemQR = Erro(std::make_shared<ErroSemQR>());

LeitorQRFolha::LeitorQRFolha(std::function<bool(std::string_view)> ehEtiqueta) : ehEtiqueta_(std::move(ehEtiqueta)) {
  // An empty predicate becomes one that rejects everything, so LerQR falls back to the first text
  // found.
  if (!ehEtiqueta_) ehEtiqueta_ = [](std::string_view) { return false; };
}

int LeitorQRFolha::Decodificados() const {
  std::lock_guard trava(mu_);
  return decodificados_;
}

Resultado<std::string> LeitorQRFolha::LerQR(const std::string& caminho) {
  // Stat runs first so the cache check uses the file as it is now; a missing file fails here.
  auto info = plataforma::Atual().Stat(caminho);
  if (!info) return Falha(info.error());

  std::vector<std::string> textos;
  bool lembrado = false;
  {
    std::lock_guard trava(mu_);
    auto it = lembrancas_.find(caminho);
    // A hit needs the same size and mtime; any change forces a new decode.
    if (it != lembrancas_.end() && it->second.tamanho == info->tamanho && it->second.mtime == info->mtime) {
      textos = it->second.textos;
      lembrado = true;
    }
  }
  if (!lembrado) {
    // Decodificar fica fora da trava; um erro não é guardado (pode ser passageiro).
    auto pagina = LerPagina(caminho);
    if (!pagina) return Falha(pagina.error());
    // An empty result is cached too, so a page without QR is not decoded again until the file
    // changes.
    textos = CodigosQR(*pagina, ehEtiqueta_);
    std::lock_guard trava(mu_);
    ++decodificados_;
    // Only a new path is queued; replacing an entry keeps its place, so eviction follows first
    // insertion, not last use, and beyond 512 paths the oldest is dropped.
    if (lembrancas_.insert_or_assign(caminho, Lembranca{info->tamanho, info->mtime, textos}).second) {
      ordem_.push_back(caminho);
      if (ordem_.size() > kLembrancasMaximas) {
        lembrancas_.erase(ordem_.front());
        ordem_.pop_front();
      }
    }
  }

  if (textos.empty()) return Falha(errSemQR);
  auto etiqueta = std::find_if(textos.begin(), textos.end(), [&](const std::string& t) { return ehEtiqueta_(t); });
  return etiqueta != textos.end() ? *etiqueta : textos.front();
}

}  // namespace estacao::qr
