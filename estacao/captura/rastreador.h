// O rastreador de estabilidade: lembra, por caminho, o tamanho e a data de modificação
// vistos e desde quando (no relógio do agente) eles não mudam. Vive só em memória: depois
// de reiniciar, todo arquivo começa a espera de novo.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "estacao/comum/tempo.h"

namespace estacao {

class Rastreador {
 public:
  struct visto {
    int64_t tamanho = 0;
    Instante mtime{};
    Tempo desde;      // leitura do relógio da varredura que viu este tamanho e mtime primeiro
    int varredas = 0;  // varreduras seguintes que viram o mesmo tamanho e mtime
  };

  // Mesmo tamanho e mtime: conta mais uma varredura. Qualquer mudança recomeça a espera.
  void Observar(const std::string& caminho, int64_t tamanho, Instante mtime, const Tempo& agora);
  // Estável: tem registro, tamanho > 0, visto por pelo menos duas varreduras e parado há `espera`.
  bool Estavel(const std::string& caminho, const Tempo& agora, Duracao espera) const;
  void Esquecer(const std::string& caminho);
  // Há quanto tempo o arquivo não muda; zero sem registro.
  Duracao ParadoHa(const std::string& caminho, const Tempo& agora) const;
  // Esquece todo caminho fora do conjunto dos presentes nesta varredura.
  void Podar(const std::set<std::string>& presentes);

  std::unordered_map<std::string, visto> vistos;
};

Rastreador NovoRastreador();

}  // namespace estacao
