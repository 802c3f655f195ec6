// As duas estratégias de entrega de um envio: um POST multipart para lotes que cabem no
// limite, ou o upload direto de cada arquivo num endereço pré-assinado. Cada passo de
// progresso é salvo no registro na hora, para que outra tentativa (ou o agente
// reiniciado) siga de onde parou: hashes não são refeitos, o item não é conferido de novo
// e arquivos já no armazenamento não sobem outra vez enquanto a captura está aberta.
//
// Os salvamentos de progresso ignoram o resultado: um que falhe só faz a próxima
// tentativa repetir um passo.
#include <chrono>

#include "estacao/api/erro_envio.h"
#include "estacao/captura/agente.h"
#include "estacao/captura/hash.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {

using namespace std::chrono_literals;

// Os endereços são renovados um pouco antes de vencer, para não vencerem no meio de um PUT.
constexpr Duracao kMargemRenovacao = 2min;
// Validade suposta quando a API não diz quando os endereços vencem.
constexpr Duracao kValidadePadrao = 1h;

constexpr const char* kItemSemCaptura =
    "a API não aceita captura para este item agora (sem pedido digital aguardando captura nesta unidade)";
constexpr const char* kSumiu = "o arquivo sumiu da fila antes do envio";

Erro definitivo(std::string mensagem, Erro causa = {}) {
  ErroEnvio e;
  e.Mensagem = std::move(mensagem);
  e.Definitivo = true;
  e.Err = std::move(causa);
  return NovoErroEnvio(std::move(e));
}

// Um arquivo da fila que não existe mais nunca será entregue: repetir seria inútil para
// sempre. Só conta quando a falha é de fato "não existe" e o arquivo não está lá.
bool sumiu(const Erro& falha, const ArquivoEnvio& a) {
  if (!falha.Eh(plataforma::ErrNaoExiste)) return false;
  auto info = plataforma::Atual().Lstat(a.Caminho);
  return !info && info.error().Eh(plataforma::ErrNaoExiste);
}

std::vector<pb::ArquivoCaptura> arquivosProto(const Envio& e) {
  std::vector<pb::ArquivoCaptura> r;
  for (const ArquivoEnvio& a : e.Arquivos) {
    pb::ArquivoCaptura p;
    p.set_nome(a.Nome);
    p.set_formato(a.Formato);
    p.set_tamanho(a.Tamanho);
    p.set_hash_sha256(a.SHA256);
    p.set_ordem(a.Ordem);
    r.push_back(std::move(p));
  }
  return r;
}

// O anúncio da captura. A chave de idempotência é o ID do registro: toda tentativa do
// mesmo envio leva a mesma, e a API não cria duas capturas. Anexos nunca são anunciados.
pb::IniciarCapturaRequest meta(const Envio& e) {
  pb::IniciarCapturaRequest r;
  r.set_item_codigo(e.ItemCodigo);
  r.set_codigo_lido_de(e.CodigoLidoDe);
  r.set_operador(e.Operador);
  r.set_software_captura(e.SoftwareCaptura);
  r.set_chave_idempotencia(e.ID);
  for (auto& a : arquivosProto(e)) *r.add_arquivos() = std::move(a);
  return r;
}

const ErroEnvio* comoEnvio(const Erro& e) { return e.Como<ErroEnvio>(); }

}  // namespace

Erro Agente::enviar(const Contexto& ctx, Envio& e) {
  bool calculou = false;
  for (ArquivoEnvio& a : e.Arquivos) {
    if (!a.SHA256.empty()) continue;
    auto h = hashArquivo(a.Caminho, ctx);
    if (!h) {
      if (h.error().Eh(plataforma::ErrNaoExiste)) return definitivo(kSumiu, h.error());
      return h.error();
    }
    a.SHA256 = h->Hex;
    a.Tamanho = h->Bytes;
    calculou = true;
  }
  if (calculou) (void)fila.Salvar(e);  // progresso: ver o início do arquivo

  if (!e.Conferido) {
    auto r = API->ConsultarItem(ctx, e.ItemCodigo);
    if (!r) return r.error();
    if (!r->aceita()) return definitivo(r->motivo().empty() ? kItemSemCaptura : r->motivo());
    e.Conferido = true;
    (void)fila.Salvar(e);  // progresso
  }

  const pb::IniciarCapturaRequest req = meta(e);
  if (!e.Direto && e.TamanhoTotal() <= ef.LimiteMultipart) {
    auto r = API->EnviarMultipart(ctx, req, e.Arquivos);
    if (r) {
      e.CapturaID = r->has_captura() ? r->captura().id() : "";
      return {};
    }
    const ErroEnvio* ee = comoEnvio(r.error());
    if (!ee || !ee->Grande) {
      for (const ArquivoEnvio& a : e.Arquivos)
        if (sumiu(r.error(), a)) return definitivo(kSumiu, r.error());
      return r.error();
    }
    Log->Info("lote acima do limite do multipart; usando upload direto", {{"envio", e.ID}, {"bytes", e.TamanhoTotal()}});
  }
  return enviarDireto(ctx, e, req);
}

Erro Agente::enviarDireto(const Contexto& ctx, Envio& e, const pb::IniciarCapturaRequest& req) {
  const Tempo agora = Agora();
  // Um ExpiraEm zerado (o armazenamento recusou um endereço) também reabre.
  if (!e.Direto || !agora.Antes(e.Direto->ExpiraEm.Mais(-kMargemRenovacao))) {
    auto r = API->IniciarCaptura(ctx, req);
    if (!r) return r.error();

    UploadDireto d;
    d.CapturaID = r->has_captura() ? r->captura().id() : "";
    // Na mesma captura, o que já subiu continua lá; numa outra, tudo sobe de novo.
    if (e.Direto && e.Direto->CapturaID == d.CapturaID) d.Enviados = e.Direto->Enviados;
    if (r->has_expira_em())
      d.ExpiraEm = Tempo{r->expira_em().seconds(), r->expira_em().nanos(), 0};
    else
      d.ExpiraEm = agora.Mais(kValidadePadrao);
    for (const auto& u : r->uploads()) {
      URLUpload url;
      url.URL = u.url();
      url.Cabecalhos.insert(u.cabecalhos().begin(), u.cabecalhos().end());
      d.URLs[u.nome()] = std::move(url);  // nome repetido: vale o último
    }
    e.Direto = std::move(d);
    (void)fila.Salvar(e);  // progresso
  }

  UploadDireto& d = *e.Direto;
  for (const ArquivoEnvio& a : e.Arquivos) {
    if (auto m = d.Enviados.find(a.Nome); m != d.Enviados.end() && m->second) continue;
    auto url = d.URLs.find(a.Nome);
    if (url == d.URLs.end()) return definitivo("a API não devolveu URL de upload para " + a.Nome);
    if (Erro err = API->EnviarArquivo(ctx, url->second, a)) {
      if (sumiu(err, a)) return definitivo(kSumiu, err);
      if (const ErroEnvio* ee = comoEnvio(err); ee && ee->URLVencida) {
        d.ExpiraEm = Tempo{};  // a próxima tentativa pede endereços novos
        (void)fila.Salvar(e);  // progresso
      }
      return err;
    }
    d.Enviados[a.Nome] = true;
    (void)fila.Salvar(e);  // progresso
  }

  pb::ConcluirCapturaRequest concluir;
  concluir.set_captura_id(d.CapturaID);
  *concluir.mutable_arquivos() = req.arquivos();
  auto r = API->ConcluirCaptura(ctx, concluir);
  if (!r) return r.error();
  e.CapturaID = r->has_captura() && !r->captura().id().empty() ? r->captura().id() : d.CapturaID;
  return {};
}

}  // namespace estacao
