/*
 * Decides whether a URL goes through a proxy. LerEndereco takes the scheme, the lowercased host
 * and the port (443 for https, 80 otherwise) from the URL. ProxyPara then reads the scheme's proxy
 * variable through the given reader and goes direct for localhost, loopback or any matching
 * NO_PROXY entry. IP helpers compare addresses as 4 or 16 raw bytes.
 */
#include "estacao/api/proxy.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "estacao/comum/texto.h"

namespace estacao {

namespace {

// Um endereço IP já decodificado: 4 ou 16 bytes.
struct IP {
  std::array<unsigned char, 16> b{};
  int tamanho = 0;  // 4 ou 16
};

std::optional<IP> LerIP(const std::string& s) {
  IP ip;
  if (inet_pton(AF_INET, s.c_str(), ip.b.data()) == 1) {
    ip.tamanho = 4;
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.b.data()) == 1) {
    ip.tamanho = 16;
    // IPv4 mapeado em IPv6 conta como o IPv4, como no net.IP do Go.
    static const unsigned char prefixo[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(ip.b.data(), prefixo, 12) == 0) {
      std::memmove(ip.b.data(), ip.b.data() + 12, 4);
      ip.tamanho = 4;
    }
    return ip;
  }
  return std::nullopt;
}

bool Loopback(const IP& ip) {
  if (ip.tamanho == 4) return ip.b[0] == 127;
  for (int i = 0; i < 15; ++i)
    if (ip.b[i] != 0) return false;
  return ip.b[15] == 1;
}

bool MesmoIP(const IP& a, const IP& b) {
  return a.tamanho == b.tamanho && std::memcmp(a.b.data(), b.b.data(), a.tamanho) == 0;
}

// Compares whole bytes while bits remain and masks the last partial byte: for /20 the third byte
// uses (0xff << 4) & 0xff = 0xf0. Addresses of different sizes never match.
bool NaFaixa(const IP& ip, const IP& rede, int bits) {
  if (ip.tamanho != rede.tamanho) return false;
  for (int i = 0; i < ip.tamanho && bits > 0; ++i, bits -= 8) {
    unsigned mascara = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
    if ((ip.b[i] & mascara) != (rede.b[i] & mascara)) return false;
  }
  return true;
}

// Separa "host:porta" ou "[v6]:porta"; sem porta, devolve o texto todo como host.
std::pair<std::string, std::string> SepararHostPorta(std::string_view s) {
  // A bracketed host keeps its colons; text after ']' counts as a port only when it starts with
  // ':'.
  if (!s.empty() && s.front() == '[') {
    auto fim = s.find(']');
    if (fim == std::string_view::npos) return {std::string(s), ""};
    std::string host(s.substr(1, fim - 1));
    std::string_view resto = s.substr(fim + 1);
    if (!resto.empty() && resto.front() == ':') return {host, std::string(resto.substr(1))};
    return {host, ""};
  }
  auto dp = s.rfind(':');
  // Mais de um ":" sem colchetes é um IPv6 sem porta.
  if (dp == std::string_view::npos || s.find(':') != dp) return {std::string(s), ""};
  return {std::string(s.substr(0, dp)), std::string(s.substr(dp + 1))};
}

struct Endereco {
  std::string esquema, host, porta;
};

Endereco LerEndereco(std::string_view url) {
  Endereco e;
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return e;
  e.esquema = MinusculasASCII(url.substr(0, sep));
  std::string_view resto = url.substr(sep + 3);
  resto = resto.substr(0, resto.find_first_of("/?#"));
  // Drops user info: everything up to the last '@' of the authority.
  if (auto arroba = resto.rfind('@'); arroba != std::string_view::npos) resto = resto.substr(arroba + 1);
  auto [host, porta] = SepararHostPorta(resto);
  e.host = MinusculasASCII(host);
  e.porta = porta.empty() ? (e.esquema == "https" ? "443" : "80") : porta;
  return e;
}

// The uppercase name wins; the lowercase one is read only when the first is empty.
std::string PrimeiraDefinida(const LerAmbiente& ambiente, const char* a, const char* b) {
  std::string v = ambiente(a);
  return v.empty() ? ambiente(b) : v;
}

// Se NO_PROXY manda ir direto a este host e porta.
bool Excluido(const std::string& noProxy, const std::string& host, const std::string& porta) {
  std::optional<IP> ip = LerIP(host);
  size_t i = 0;
  // Uses <= so the entry after the last comma is read too; empty entries such as those from ",,"
  // are skipped.
  while (i <= noProxy.size()) {
    size_t fim = noProxy.find(',', i);
    if (fim == std::string::npos) fim = noProxy.size();
    std::string p = MinusculasASCII(Aparar(std::string_view(noProxy).substr(i, fim - i)));
    i = fim + 1;
    if (p.empty()) continue;
    if (p == "*") return true;

    if (auto barra = p.find('/'); barra != std::string::npos) {
      auto rede = LerIP(p.substr(0, barra));
      std::string bitsTexto = p.substr(barra + 1);
      // The prefix must be 1 to 3 digits and no larger than the network's size (32 or 128). A bad
      // CIDR entry is ignored rather than tried as a host name.
      if (rede && !bitsTexto.empty() && bitsTexto.size() <= 3 &&
          bitsTexto.find_first_not_of("0123456789") == std::string::npos) {
        int bits = std::stoi(bitsTexto);
        if (bits <= rede->tamanho * 8 && ip && NaFaixa(*ip, *rede, bits)) return true;
      }
      continue;
    }

    auto [phost, pporta] = SepararHostPorta(p);
    if (phost.empty()) continue;
    // An IP entry matches only a host written as the same address; if the entry has a port, the
    // port must match too.
    if (auto pip = LerIP(phost)) {
      if (ip && MesmoIP(*ip, *pip) && (pporta.empty() || pporta == porta)) return true;
      continue;
    }
    // "dominio.com" casa com ele mesmo e com os subdomínios; ".dominio.com" e
    // "*.dominio.com" só com os subdomínios.
    if (phost.starts_with("*.")) phost.erase(0, 1);
    // Example: "example.com" becomes ".example.com", which matches "a.example.com" by suffix and
    // "example.com" by the equality test. An entry given as ".example.com" matches only
    // subdomains.
    bool casaProprio = phost.front() != '.';
    if (casaProprio) phost = "." + phost;
    bool casa = host.ends_with(phost) || (casaProprio && host == std::string_view(phost).substr(1));
    if (casa && (pporta.empty() || pporta == porta)) return true;
  }
  return false;
}

}  // namespace

std::string ProxyPara(std::string_view url, const LerAmbiente& ambiente) {
  Endereco e = LerEndereco(url);
  std::string proxy;
  if (e.esquema == "https")
    proxy = PrimeiraDefinida(ambiente, "HTTPS_PROXY", "https_proxy");
  else if (e.esquema == "http")
    proxy = PrimeiraDefinida(ambiente, "HTTP_PROXY", "http_proxy");
  // No variable for the scheme, or a scheme other than http or https, means a direct connection.
  if (proxy.empty()) return {};

  if (e.host == "localhost") return {};
  if (auto ip = LerIP(e.host); ip && Loopback(*ip)) return {};
  if (Excluido(PrimeiraDefinida(ambiente, "NO_PROXY", "no_proxy"), e.host, e.porta)) return {};

  // A proxy given as a bare "host:port" is taken as http.
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace estacao
