/*
 * Renders a certificate subject as RFC 4514 text and reads its notAfter as Unix seconds.
 * SujeitoRFC4514 walks the name entries backwards and groups entries that share a set number into
 * one RDN. atributo turns each entry into type=value, using the short names from nomesDosTipos for
 * listed OIDs and the hex DER form for others. escapar escapes named values. FimValidade goes
 * through struct tm and a civil date, so no local time zone is involved.
 */
#include "estacao/identidade/sujeito.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <chrono>
#include <map>

namespace estacao {

namespace {

// Keyed by dotted OID text as oidTexto writes it; built once, on first use.
const std::map<std::string, std::string>& nomesDosTipos() {
  static const std::map<std::string, std::string> m = {
      {"2.5.4.6", "C"},       {"2.5.4.10", "O"},  {"2.5.4.11", "OU"},
      {"2.5.4.3", "CN"},      {"2.5.4.5", "SERIALNUMBER"}, {"2.5.4.7", "L"},
      {"2.5.4.8", "ST"},      {"2.5.4.9", "STREET"},       {"2.5.4.17", "POSTALCODE"}};
  return m;
}

// Escape da RFC 4514 como o Go o faz: ,+"\<>; sempre; espaço no começo ou no fim; # no começo.
std::string escapar(const std::string& s) {
  std::string r;
  for (size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    bool esc = false;
    switch (c) {
      case ',': case '+': case '"': case '\\': case '<': case '>': case ';': esc = true; break;
      case ' ': esc = k == 0 || k == s.size() - 1; break;
      case '#': esc = k == 0; break;
      default: break;
    }
    if (esc) r += '\\';
    r += c;
  }
  return r;
}

std::string oidTexto(const ASN1_OBJECT* o) {
  char buf[128];
  int n = OBJ_obj2txt(buf, sizeof buf, o, 1);
  // OBJ_obj2txt returns the full length even when the text was cut to fit, so the copy is capped
  // at 127 characters; a failure gives an empty OID.
  return n > 0 ? std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1)) : std::string();
}

std::string atributo(const X509_NAME_ENTRY* e) {
  std::string oid = oidTexto(X509_NAME_ENTRY_get_object(e));
  const ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
  auto nome = nomesDosTipos().find(oid);
  if (nome == nomesDosTipos().end()) {
    // Tipo sem nome: o DER do valor (etiqueta, tamanho e conteúdo) em hexadecimal.
    ASN1_TYPE t{};
    t.type = ASN1_STRING_type(v);
    // t only borrows v and is never freed here, so ownership stays with the certificate.
    t.value.asn1_string = const_cast<ASN1_STRING*>(v);
    unsigned char* der = nullptr;
    int n = i2d_ASN1_TYPE(&t, &der);
    std::string r = oid + "=#";
    static const char* hex = "0123456789abcdef";
    // Each byte becomes two lowercase digits, high nibble first; if encoding failed n is negative
    // and the result is just the OID and "=#".
    for (int i = 0; i < n; ++i) {
      r += hex[der[i] >> 4];
      r += hex[der[i] & 15];
    }
    OPENSSL_free(der);
    return r;
  }
  unsigned char* utf8 = nullptr;
  // A failed conversion gives a negative length and an empty value, not an error.
  int n = ASN1_STRING_to_UTF8(&utf8, v);
  std::string valor = n > 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(n)) : std::string();
  OPENSSL_free(utf8);
  return nome->second + "=" + escapar(valor);
}

}  // namespace

std::string SujeitoRFC4514(const X509* cert) {
  const X509_NAME* nome = X509_get_subject_name(cert);
  int n = X509_NAME_entry_count(nome);
  std::string r;
  // Do último RDN para o primeiro; entradas do mesmo RDN (mesmo "set") vão juntas com "+",
  // na ordem em que estão.
  int i = n - 1;
  while (i >= 0) {
    // Entries of one multi-valued RDN are adjacent with equal set numbers. Example: sets 0,1,1,2
    // print as set 2, then set 1's two entries joined by "+", then set 0.
    int set = X509_NAME_ENTRY_set(X509_NAME_get_entry(nome, i));
    int inicio = i;
    while (inicio > 0 && X509_NAME_ENTRY_set(X509_NAME_get_entry(nome, inicio - 1)) == set) --inicio;
    if (!r.empty()) r += ",";
    for (int j = inicio; j <= i; ++j) {
      if (j > inicio) r += "+";
      r += atributo(X509_NAME_get_entry(nome, j));
    }
    i = inicio - 1;
  }
  return r;
}

Tempo FimValidade(const X509* cert) {
  struct tm t {};
  // An unparsable notAfter yields a default Tempo instead of an error.
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &t) != 1) return Tempo{};
  using namespace std::chrono;
  year_month_day ymd{year{t.tm_year + 1900}, month{static_cast<unsigned>(t.tm_mon + 1)},
                     day{static_cast<unsigned>(t.tm_mday)}};
  Tempo r;
  // Days since the epoch times 86400 plus the time of day; e.g. day 1 at 12:00:00 gives 86400 +
  // 43200 = 129600.
  r.segundos = static_cast<int64_t>(sys_days{ymd}.time_since_epoch().count()) * 86400 + t.tm_hour * 3600 +
               t.tm_min * 60 + t.tm_sec;
  return r;
}

}  // namespace estacao
