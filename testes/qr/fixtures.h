// As páginas de teste geradas por testes/qr/gerar_fixtures.sh (a CTest as gera antes dos
// testes; rodando o executável direto, gere-as antes ou aponte QUELVO_FIXTURES_QR para elas).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace estacao::teste {

inline std::string PastaFixturesQR() {
  const char* env = ::getenv("QUELVO_FIXTURES_QR");
  return env != nullptr && *env != '\0' ? env : FIXTURES_QR;
}

// Falha o teste com o modo de preparar quando as páginas não existem.
inline ::testing::AssertionResult FixturesQRProntas() {
  const std::string pasta = PastaFixturesQR();
  if (std::filesystem::exists(pasta + "/.versao")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "faltam as páginas de teste em " << pasta
                                       << ": rode testes/qr/gerar_fixtures.sh " << pasta
                                       << " (precisa de qrencode, imagemagick e img2pdf: scripts/preparar.sh)";
}

inline std::string FixtureQR(const std::string& nome) { return PastaFixturesQR() + "/" + nome; }

}  // namespace estacao::teste
