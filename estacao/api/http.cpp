#include "estacao/api/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include "estacao/api/curl_ptr.h"
#include "estacao/api/material_tls.h"
#include "estacao/api/proxy.h"
#include "estacao/comum/texto.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {

using namespace std::chrono;

constexpr long kBufferEnvio = 256 * 1024;
constexpr milliseconds kEsperaMaxima{50};  // de quanto em quanto o contexto é conferido
constexpr milliseconds kLimiteConexao{30'000};
constexpr long kConexaoOciosaSegundos = 90;
constexpr size_t kMultisGuardados = 4;

// Tempo esgotado do cliente: o texto da libcurl, e "é" ErrPrazoExcedido para quem
// testa pela cadeia.
class ErroTempoEsgotado final : public NoErro {
 public:
  explicit ErroTempoEsgotado(std::string t) : t_(std::move(t)) {}
  std::string Texto() const override { return t_; }
  bool EhTambem(const NoErro& alvo) const override { return &alvo == ErrPrazoExcedido.No(); }

 private:
  std::string t_;
};

void IniciarCurl() {
  static std::once_flag uma;
  std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "Post", "Put": o verbo como aparece nos erros de URL do Go.
std::string Operacao(const std::string& metodo) {
  std::string op = MinusculasASCII(metodo);
  if (!op.empty()) op[0] = static_cast<char>(op[0] - 'a' + 'A');
  return op;
}

// Tudo o que uma transferência precisa nas funções de retorno da libcurl.
struct Transferencia {
  const Contexto* ctx = nullptr;
  FonteCorpo* fonte = nullptr;
  std::optional<int64_t> tamanho;
  int64_t enviados = 0;
  Erro erroFonte;

  RespostaHTTP resposta;
  size_t limite = 0;
  bool cortado = false;
  bool cabecalhoCompleto = false;
  std::string linhaStatus;

  // Exceção pega numa função de retorno; a transferência foi abortada por ela.
  std::exception_ptr excecao;
};

// As funções de retorno rodam dentro da libcurl, que é C: nenhuma exceção pode atravessá-la.
// A exceção fica guardada na transferência e a função devolve o valor que manda a libcurl
// abortar; Fazer a transforma em erro.
template <class R, class F>
R Protegida(Transferencia* t, R abortar, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    t->excecao = std::current_exception();
    return abortar;
  }
}

std::string TextoDaExcecao(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "exceção desconhecida";
  }
}

// Conta o que a fonte ainda tem depois do tamanho declarado (o erro diz o total).
int64_t Sobra(FonteCorpo& f) {
  std::vector<char> lixo(64 * 1024);
  int64_t n = 0;
  for (;;) {
    auto r = f.Ler(lixo.data(), lixo.size());
    if (!r || *r == 0) return n;
    n += static_cast<int64_t>(*r);
  }
}

size_t LerCorpo(Transferencia* t, char* destino, size_t max) {
  if (t->tamanho) {
    int64_t resta = std::max<int64_t>(*t->tamanho - t->enviados, 0);
    max = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(max), resta));
    if (max == 0) return 0;
  }
  auto r = t->fonte->Ler(destino, max);
  if (!r) {
    t->erroFonte = r.error();
    return CURL_READFUNC_ABORT;
  }
  t->enviados += static_cast<int64_t>(*r);
  if (t->tamanho) {
    // O corpo tem de ter exatamente o tamanho declarado: nem acabar antes, nem sobrar.
    int64_t extra = t->enviados == *t->tamanho ? Sobra(*t->fonte) : 0;
    if ((*r == 0 && t->enviados != *t->tamanho) || extra > 0) {
      t->erroFonte =
          NovoErro(fmt::format("http: ContentLength={} with Body length {}", *t->tamanho, t->enviados + extra));
      return CURL_READFUNC_ABORT;
    }
  }
  return *r;
}

size_t AoLer(char* destino, size_t tam, size_t n, void* dados) noexcept {
  auto* t = static_cast<Transferencia*>(dados);
  return Protegida(t, size_t{CURL_READFUNC_ABORT}, [&] { return LerCorpo(t, destino, tam * n); });
}

int AoReposicionar(void* dados, curl_off_t posicao, int origem) noexcept {
  auto* t = static_cast<Transferencia*>(dados);
  if (posicao != 0 || origem != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  return Protegida(t, int{CURL_SEEKFUNC_FAIL}, [&] {
    if (Erro e = t->fonte->Reiniciar()) {
      t->erroFonte = e;
      return CURL_SEEKFUNC_FAIL;
    }
    t->enviados = 0;
    return CURL_SEEKFUNC_OK;
  });
}

size_t AoReceber(char* dados, size_t tam, size_t n, void* usuario) noexcept {
  auto* t = static_cast<Transferencia*>(usuario);
  return Protegida(t, size_t{0}, [&] {
    size_t total = tam * n;
    size_t cabe = t->limite - t->resposta.Corpo.size();
    if (total > cabe) {
      t->resposta.Corpo.append(dados, cabe);
      t->cortado = true;
      return size_t{0};  // para a leitura: o resto não interessa
    }
    t->resposta.Corpo.append(dados, total);
    return total;
  });
}

// O texto do status quando a linha não traz (HTTP/2 não traz).
const char* TextoDoStatus(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Request Entity Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

void LerCabecalho(Transferencia* t, std::string_view linha) {
  while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r')) linha.remove_suffix(1);
  if (linha.starts_with("HTTP/")) {
    // Nova resposta (depois de um 100 Continue, por exemplo): recomeça.
    t->resposta.Cab = Cabecalhos();
    t->linhaStatus = std::string(linha);
    t->cabecalhoCompleto = false;
  } else if (linha.empty()) {
    // Fim do bloco; só uma resposta final (2xx em diante) conta.
    auto sp = t->linhaStatus.find(' ');
    int status = sp == std::string::npos ? 0 : std::atoi(t->linhaStatus.c_str() + sp + 1);
    if (status >= 200) {
      t->cabecalhoCompleto = true;
      t->resposta.Status = status;
      t->resposta.TextoStatus = std::string(Aparar(std::string_view(t->linhaStatus).substr(sp + 1)));
      if (t->resposta.TextoStatus.find(' ') == std::string::npos && *TextoDoStatus(status))
        t->resposta.TextoStatus += std::string(" ") + TextoDoStatus(status);
    }
  } else if (auto dp = linha.find(':'); dp != std::string_view::npos) {
    t->resposta.Cab.Adicionar(std::string(Aparar(linha.substr(0, dp))), std::string(Aparar(linha.substr(dp + 1))));
  }
}

size_t AoCabecalho(char* dados, size_t tam, size_t n, void* usuario) noexcept {
  auto* t = static_cast<Transferencia*>(usuario);
  return Protegida(t, size_t{0}, [&] {
    LerCabecalho(t, std::string_view(dados, tam * n));
    return tam * n;
  });
}

int AoProgredir(void* dados, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* t = static_cast<Transferencia*>(dados);
  return Protegida(t, 1, [&] { return t->ctx->Terminado() ? 1 : 0; });
}

// Sem transferência à mão (o material é do cliente): uma exceção aqui recusa a conexão.
CURLcode AoCriarSSL(CURL*, void* ctx, void* dados) noexcept {
  auto* m = static_cast<const MaterialTLS*>(dados);
  try {
    return m->Aplicar(static_cast<SSL_CTX*>(ctx)) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
  } catch (...) {
    return CURLE_SSL_CERTPROBLEM;
  }
}

// Um corpo fixo lido como fonte.
class FonteTexto final : public FonteCorpo {
 public:
  explicit FonteTexto(const std::string& s) : s_(s) {}
  Resultado<size_t> Ler(char* destino, size_t n) override {
    size_t k = std::min(n, s_.size() - pos_);
    std::copy_n(s_.data() + pos_, k, destino);
    pos_ += k;
    return k;
  }
  Erro Reiniciar() override {
    pos_ = 0;
    return {};
  }

 private:
  const std::string& s_;
  size_t pos_ = 0;
};

// Cabeçalhos que a própria camada HTTP escreve; os de mesmo nome vindos de fora são
// ignorados, como o cliente HTTP do Go faz.
bool CabecalhoDaCamada(const std::string& nome) {
  std::string n = MinusculasASCII(nome);
  return n == "host" || n == "content-length" || n == "transfer-encoding" || n == "trailer";
}

Erro ValidarCabecalhos(const Cabecalhos& cab) {
  for (const auto& [nome, valor] : cab.Lista()) {
    if (!NomeCabecalhoValido(nome)) return NovoErro(fmt::format("net/http: invalid header field name {}", Aspas(nome)));
    if (valor.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return NovoErro(fmt::format("net/http: invalid header field value for {}", Aspas(nome)));
  }
  return {};
}

}  // namespace

struct ClienteHTTP::Estado {
  milliseconds limite{0};
  std::shared_ptr<const MaterialTLS> tls;

  // Cada multi guarda suas conexões abertas; uma requisição usa um multi sozinha e o
  // devolve no fim, e assim as conexões se reaproveitam sem dividir nada entre threads.
  std::mutex mu;
  std::vector<PtrCurlMulti> multis;

  PtrCurlMulti PegarMulti() {
    {
      std::lock_guard<std::mutex> g(mu);
      if (!multis.empty()) {
        PtrCurlMulti m = std::move(multis.back());
        multis.pop_back();
        return m;
      }
    }
    return PtrCurlMulti(curl_multi_init());
  }
  // Além dos guardados, o multi é liberado aqui mesmo, com as conexões dele.
  void DevolverMulti(PtrCurlMulti m) {
    std::lock_guard<std::mutex> g(mu);
    if (multis.size() < kMultisGuardados) multis.push_back(std::move(m));
  }
};

ClienteHTTP::ClienteHTTP(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
ClienteHTTP::~ClienteHTTP() = default;

Erro ValidarURL(const std::string& url) {
  PtrCurl<CURLU> u(curl_url());
  if (!u) return NovoErro("não consegui iniciar a libcurl");
  CURLUcode r = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (r != CURLUE_OK) return NovoErro(fmt::format("parse {}: {}", Aspas(url), curl_url_strerror(r)));
  return {};
}

Resultado<std::shared_ptr<ClienteHTTP>> NovoClienteHTTP(const OpcoesHTTP& op) {
  IniciarCurl();
  auto tls = MaterialTLS::Ler(op.CAsPEM, op.CertificadoPEM, op.ChavePEM);
  if (!tls) return Falha(tls.error());
  auto e = std::make_unique<ClienteHTTP::Estado>();
  e->limite = duration_cast<milliseconds>(op.TempoLimite);
  if (op.TempoLimite > nanoseconds(0) && e->limite == milliseconds(0)) e->limite = milliseconds(1);
  e->tls = *tls;
  return std::shared_ptr<ClienteHTTP>(new ClienteHTTP(std::move(e)));
}

namespace {

// Sem memória, curl_slist_append devolve nulo e deixa a lista como estava (ainda nossa).
bool Acrescentar(PtrCurl<curl_slist>& lista, const std::string& linha) {
  curl_slist* cabeca = curl_slist_append(lista.get(), linha.c_str());
  if (!cabeca) return false;
  (void)lista.release();  // a mesma lista, agora com a linha nova; cabeca é o novo dono
  lista.reset(cabeca);
  return true;
}

// Nulo quando faltou memória para alguma linha.
PtrCurl<curl_slist> MontarCabecalhos(const Cabecalhos& cab) {
  PtrCurl<curl_slist> lista;
  for (const auto& [nome, valor] : cab.Lista())
    if (!CabecalhoDaCamada(nome) && !Acrescentar(lista, valor.empty() ? nome + ";" : nome + ": " + valor))
      return nullptr;
  // Sem "Expect: 100-continue" (que faria esperar a resposta do servidor antes do
  // corpo) e sem o "Accept: */*" que a libcurl põe por conta própria.
  if (!cab.Tem("Expect") && !Acrescentar(lista, "Expect:")) return nullptr;
  if (!cab.Tem("Accept") && !Acrescentar(lista, "Accept:")) return nullptr;
  return lista;
}

// Endereço, TLS, proxy e limites de tempo: o que vale para toda requisição do cliente.
void ConfigurarConexao(CURL* c, const std::string& url, const MaterialTLS* tls, milliseconds limite,
                       const std::string& proxy, char* erroCurl) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erroCurl);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);

  // Raízes e certificado do cliente vêm do material, aplicado a cada conexão nova; o
  // pacote de CAs embutido na libcurl fica de fora.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, AoCriarSSL);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<MaterialTLS*>(tls));

  // A escolha é toda de ProxyPara: texto vazio desliga o proxy que a libcurl tiraria do
  // ambiente por conta própria, e a lista de exclusão vazia impede que ela releia o
  // no_proxy com regras suas (".dominio" casaria também o próprio domínio).
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  if (limite > milliseconds(0)) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limite.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kLimiteConexao.count()));
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, kConexaoOciosaSegundos);
}

// Método, corpo e as funções de retorno que ligam a libcurl à transferência.
void ConfigurarTransferencia(CURL* c, const std::string& metodo, bool temCorpo, Transferencia& t) {
  if (temCorpo) {
    curl_off_t tam = t.tamanho ? static_cast<curl_off_t>(*t.tamanho) : -1;  // -1: chunked
    if (metodo == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, tam);
    } else {
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, tam);
      if (metodo != "PUT") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo.c_str());
    }
    curl_easy_setopt(c, CURLOPT_READFUNCTION, AoLer);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, AoReposicionar);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &t);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kBufferEnvio);
  } else if (metodo != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo.c_str());
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AoReceber);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, AoCabecalho);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AoProgredir);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
}

// Roda a transferência no multi, conferindo o contexto a cada volta. Sem valor quando
// o contexto terminou antes.
std::optional<CURLcode> Rodar(CURLM* m, CURL* c, const Contexto& ctx, char* erroCurl) {
  std::optional<CURLcode> resultado;
  // Sem o handle no multi, nada terminaria e a volta só sairia pelo contexto.
  if (CURLMcode mc = curl_multi_add_handle(m, c); mc != CURLM_OK) {
    snprintf(erroCurl, CURL_ERROR_SIZE, "%s", curl_multi_strerror(mc));
    return CURLE_FAILED_INIT;
  }
  for (;;) {
    int rodando = 0, naFila = 0;
    CURLMcode mc = curl_multi_perform(m, &rodando);
    if (CURLMsg* msg = curl_multi_info_read(m, &naFila); msg && msg->msg == CURLMSG_DONE) {
      resultado = msg->data.result;
      break;
    }
    if (mc != CURLM_OK) {
      snprintf(erroCurl, CURL_ERROR_SIZE, "%s", curl_multi_strerror(mc));
      resultado = CURLE_FAILED_INIT;
      break;
    }
    if (ctx.Terminado()) break;
    if (mc = curl_multi_poll(m, nullptr, 0, static_cast<int>(kEsperaMaxima.count()), nullptr); mc != CURLM_OK) {
      snprintf(erroCurl, CURL_ERROR_SIZE, "%s", curl_multi_strerror(mc));
      resultado = CURLE_FAILED_INIT;
      break;
    }
  }
  // Tirar do multi uma transferência em andamento fecha a conexão dela. Só falha com um
  // handle inválido, e estes dois são válidos.
  (void)curl_multi_remove_handle(m, c);
  return resultado;
}

}  // namespace

Resultado<RespostaHTTP> ClienteHTTP::Fazer(const Contexto& ctx, const RequisicaoHTTP& req) const {
  const std::string op = fmt::format("{} {}", Operacao(req.Metodo), Aspas(req.URL));
  if (Erro e = ValidarCabecalhos(req.Cab)) return Falha(Envolver(op, e));
  if (Erro e = ctx.Err()) return Falha(Envolver(op, e));

  FonteTexto corpoFixo(req.Corpo);
  Transferencia t;
  t.ctx = &ctx;
  t.limite = req.LimiteResposta;
  if (req.Fonte) {
    t.fonte = req.Fonte;
    t.tamanho = req.Tamanho;
    // Com tamanho zero a libcurl nem pede o corpo; a sobra se confere aqui.
    if (t.tamanho == 0)
      if (int64_t extra = Sobra(*t.fonte); extra > 0)
        return Falha(Envolver(op, NovoErro(fmt::format("http: ContentLength=0 with Body length {}", extra))));
  } else {
    t.fonte = &corpoFixo;
    t.tamanho = static_cast<int64_t>(req.Corpo.size());
  }
  const bool temCorpo = req.Fonte || !req.Corpo.empty() || req.Metodo == "POST" || req.Metodo == "PUT";

  // O que o handle usa (o texto de erro, a lista de cabeçalhos, a transferência) é
  // declarado antes dele, para durar até ele ser liberado.
  char erroCurl[CURL_ERROR_SIZE] = {};
  PtrCurl<curl_slist> cabecalhos = MontarCabecalhos(req.Cab);
  PtrCurl<CURL> c(curl_easy_init());
  PtrCurlMulti m = c && cabecalhos ? e_->PegarMulti() : nullptr;
  if (!m) return Falha(Envolver(op, NovoErro("não consegui iniciar a libcurl")));
  std::string proxy = ProxyPara(req.URL, [](const std::string& n) { return plataforma::Atual().Ambiente(n); });
  ConfigurarConexao(c.get(), req.URL, e_->tls.get(), e_->limite, proxy, erroCurl);
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, cabecalhos.get());
  ConfigurarTransferencia(c.get(), req.Metodo, temCorpo, t);

  std::optional<CURLcode> resultado = Rodar(m.get(), c.get(), ctx, erroCurl);
  e_->DevolverMulti(std::move(m));

  // Parar de ler ao passar do limite não é falha: o resto da resposta não interessa.
  if (resultado == CURLE_WRITE_ERROR && t.cortado) resultado = CURLE_OK;
  Erro causa;
  if (resultado != CURLE_OK) {
    std::string texto = erroCurl[0] ? erroCurl : curl_easy_strerror(resultado.value_or(CURLE_ABORTED_BY_CALLBACK));
    if (t.excecao)
      causa = NovoErro("erro interno na transferência: " + TextoDaExcecao(t.excecao));
    else if (t.erroFonte)
      causa = t.erroFonte;
    else if (Erro e = ctx.Err())
      causa = e;
    else if (resultado == CURLE_OPERATION_TIMEDOUT)
      causa = Erro(std::make_shared<ErroTempoEsgotado>(texto));
    else
      causa = NovoErro(texto);
  }
  // Com os cabeçalhos completos há resposta, mesmo que o corpo tenha falhado no meio.
  if (t.cabecalhoCompleto) {
    if (causa) t.resposta.ErroLeitura = Envolver(op, causa);
    return std::move(t.resposta);
  }
  return Falha(Envolver(op, causa ? causa : NovoErro("a resposta terminou antes dos cabeçalhos")));
}

}  // namespace estacao
