// O que o status mostra de um certificado: o sujeito em texto e o fim da validade.
#pragma once

#include <openssl/x509.h>

#include <string>

#include "estacao/comum/tempo.h"

namespace estacao {

// O sujeito na forma de texto da RFC 4514, como o Go escreve: o último RDN primeiro, os
// tipos CN, OU, O, L, ST, C, STREET, POSTALCODE e SERIALNUMBER pelo nome, os outros pelo
// OID e "#" com o DER do valor em hexadecimal; valores de vários atributos unidos por "+".
std::string SujeitoRFC4514(const X509* cert);
// O fim da validade (notAfter), em UTC.
Tempo FimValidade(const X509* cert);

}  // namespace estacao
