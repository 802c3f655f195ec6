// A credencial da estação na pasta credencial/: estacao.crt, ca.crt e estacao.key.
#pragma once

#include <string>

#include "estacao/comum/erro.h"
#include "estacao/configuracao/config.h"

namespace estacao {

// Nomes dos arquivos dentro de dirCredencial().
inline constexpr const char* kArquivoCertificado = "estacao.crt";
inline constexpr const char* kArquivoCA = "ca.crt";
inline constexpr const char* kArquivoChave = "estacao.key";

// A credencial carregada. Por enquanto só o que a carga já lê do disco; o certificado
// interpretado, o par de chaves TLS e as CAs chegam com a abertura da chave privada.
struct Credencial {
  std::string CertificadoPEM;  // estacao.crt como está no disco
  std::string ChaveSelada;     // estacao.key como está no disco
};

// Se estacao.crt existe (seu status pode ser lido) na pasta da credencial.
bool Ativada(const Config& cfg);
// Apaga estacao.key e depois estacao.crt. Arquivo já ausente não é erro; os outros erros
// voltam juntos, um por linha. ca.crt e a pasta ficam.
Erro ApagarCredencial(const Config& cfg);

// Lê estacao.crt (ausente: "estação não ativada ...") e estacao.key (erro sem mudança).
// Esta versão ainda não abre a chave privada: depois de ler os dois, devolve
// errAberturaChaveIndisponivel.
Resultado<Credencial> CarregarCredencial(const Config& cfg);
extern const Erro errAberturaChaveIndisponivel;

}  // namespace estacao
