// O lado servidor das chamadas unárias Connect com protobuf binário: um POST com
// "Content-Type: application/proto" respondido pela mensagem (200) ou pela forma de
// erro do protocolo (status do código, corpo JSON {"code", "message"}), com o código de
// suporte no cabeçalho "X-Quelvo-Error-Code".
#pragma once

#include <google/protobuf/message.h>
#include <httplib.h>

#include <functional>
#include <string>

#include "recusa.h"

namespace apilocal {

// Lê o pedido; recusa tipo de conteúdo errado, corpo grande demais ou ilegível.
Resposta<std::monostate> LerPedido(const httplib::Request& req, google::protobuf::Message& m);
void EscreverRecusaConnect(httplib::Response& res, const Recusa& r);
// A forma das rotas REST: {"codigo_suporte", "mensagem"} e o mesmo cabeçalho.
void EscreverRecusaREST(httplib::Response& res, const Recusa& r);

// Lê e joga fora o corpo inteiro: responder antes de ler tudo faria o cliente ver uma
// conexão cortada no meio do envio em vez da resposta. Um corpo multipart tem de ir
// pelo leitor de partes do cpp-httplib, também aqui.
bool Descartar(const httplib::Request& req, const httplib::ContentReader& leitor);
// Lê o corpo em fluxo, pedaço a pedaço, qualquer que seja o tipo declarado.
bool LerCorpo(const httplib::Request& req, const httplib::ContentReader& leitor,
              const std::function<bool(const char*, size_t)>& receber);

// Registra o procedimento /quelvo.digitalizacao.v1.<servico>/<metodo>.
template <class Pedido, class Resp>
void Unario(httplib::Server& s, const std::string& servico, const std::string& metodo,
            std::function<Resposta<Resp>(const httplib::Request&, const Pedido&)> f) {
  s.Post("/quelvo.digitalizacao.v1." + servico + "/" + metodo,
         [f = std::move(f)](const httplib::Request& req, httplib::Response& res) {
           Pedido p;
           if (auto ok = LerPedido(req, p); !ok) return EscreverRecusaConnect(res, ok.error());
           auto r = f(req, p);
           if (!r) return EscreverRecusaConnect(res, r.error());
           res.set_content(r->SerializeAsString(), "application/proto");
         });
}

}  // namespace apilocal
