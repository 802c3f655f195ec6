// O leitor da etiqueta da folha de separação: acha os códigos QR na primeira página do
// documento (PDF, PNG, JPEG ou TIFF) e devolve o texto da etiqueta.
// - Página sem QR: errSemQR, que também é errQRIndisponivel, para o extrator seguir como se
//   não houvesse leitor (o arquivo espera um sidecar).
// - Documento que não decodifica: o erro da decodificação.
// - Vários QR: o primeiro cujo texto `ehEtiqueta` aceita; se nenhum, o primeiro achado.
// Os textos achados ficam guardados por caminho, tamanho e data de modificação: um arquivo
// que espera várias varreduras é decodificado uma vez. Pode ser usado de várias linhas de
// execução ao mesmo tempo.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "estacao/extracao/extrator.h"
#include "plataforma/plataforma.h"

namespace estacao::qr {

// "nenhum código QR na primeira página"; Eh(errQRIndisponivel) vale.
extern const Erro errSemQR;

class LeitorQRFolha final : public LeitorQR {
 public:
  explicit LeitorQRFolha(std::function<bool(std::string_view)> ehEtiqueta);
  Resultado<std::string> LerQR(const std::string& caminho) override;
  // Quantas vezes um documento foi de fato decodificado (não veio da memória).
  int Decodificados() const;

 private:
  struct Lembranca {
    int64_t tamanho = 0;
    plataforma::Instante mtime;
    std::vector<std::string> textos;
  };
  static constexpr size_t kLembrancasMaximas = 512;

  std::function<bool(std::string_view)> ehEtiqueta_;
  mutable std::mutex mu_;
  std::map<std::string, Lembranca> lembrancas_;
  std::deque<std::string> ordem_;  // a mais antiga sai primeiro
  int decodificados_ = 0;
};

}  // namespace estacao::qr
