/*
 * Implements the stability tracker on the vistos map. Observar records or refreshes a path's size
 * and mtime, Estavel and ParadoHa read the record, and Esquecer and Podar drop entries.
 */
#include "estacao/captura/rastreador.h"

namespace estacao {

Rastreador NovoRastreador() { return Rastreador{}; }

void Rastreador::Observar(const std::string& caminho, int64_t tamanho, Instante mtime, const Tempo& agora) {
  auto it = vistos.find(caminho);
  // Keeping desde unchanged on a repeat sighting lets the waiting time keep growing.
  if (it != vistos.end() && it->second.tamanho == tamanho && it->second.mtime == mtime) {
    ++it->second.varredas;
    return;
  }
  // A first sighting or any change replaces the record with varredas 0 and restarts the wait from
  // agora.
  vistos[caminho] = visto{tamanho, mtime, agora, 0};
}

bool Rastreador::Estavel(const std::string& caminho, const Tempo& agora, Duracao espera) const {
  auto it = vistos.find(caminho);
  if (it == vistos.end()) return false;
  const visto& v = it->second;
  // An empty file is never stable. For example, seen at t=0 and again unchanged at t=5s with
  // espera 5s: varredas is 1 and 5s >= 5s, so it is stable.
  return v.tamanho > 0 && v.varredas >= 1 && agora.Menos(v.desde) >= espera;
}

void Rastreador::Esquecer(const std::string& caminho) { vistos.erase(caminho); }

Duracao Rastreador::ParadoHa(const std::string& caminho, const Tempo& agora) const {
  auto it = vistos.find(caminho);
  if (it == vistos.end()) return Duracao::zero();
  return agora.Menos(it->second.desde);
}

void Rastreador::Podar(const std::set<std::string>& presentes) {
  // Drops records for files no longer in the folder, so the map does not keep growing.
  std::erase_if(vistos, [&](const auto& par) { return !presentes.contains(par.first); });
}

}  // namespace estacao
