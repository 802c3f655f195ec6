// Os códigos QR de uma página, com a ZXing. Um passo rápido primeiro; se ele não acha nenhuma
// etiqueta, passos mais caros (mais esforço e rotações, limiar fixo, histograma global),
// somando os textos novos na ordem em que aparecem. Sem estado; pode ser chamado de várias
// linhas de execução ao mesmo tempo.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "estacao/qr/pagina.h"

namespace estacao::qr {

// Textos de todos os QR achados, sem repetição; vazio quando não há nenhum.
std::vector<std::string> CodigosQR(const Pagina& pagina, const std::function<bool(std::string_view)>& ehEtiqueta);

}  // namespace estacao::qr
