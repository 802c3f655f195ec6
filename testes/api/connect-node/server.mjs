// Servidor Connect oficial (connect-node) com os serviços da estação, para o teste de
// interoperabilidade do cliente C++. Escuta em 127.0.0.1, numa porta livre, e escreve
// "PORTA <n>" na saída quando está pronto. Termina com SIGTERM.
import http from "node:http";
import { Code, ConnectError } from "@connectrpc/connect";
import { connectNodeAdapter } from "@connectrpc/connect-node";
import { timestampFromDate } from "@bufbuild/protobuf/wkt";
import { CapturaService, EstacaoService } from "./gen/quelvo/digitalizacao/v1/capturas_pb.js";

// Cada resposta devolve o que chegou, para o teste conferir a codificação nos dois
// sentidos; alguns códigos de item provocam os erros do protocolo.
function rotas(router) {
  router.service(CapturaService, {
    async consultarItemCaptura(req) {
      if (req.codigo === "NAO-EXISTE") {
        throw new ConnectError("item não encontrado", Code.NotFound, { "X-Quelvo-Error-Code": "QLV-ITEM-404" });
      }
      if (req.codigo === "OCUPADO") {
        throw new ConnectError("", Code.ResourceExhausted, { "X-Quelvo-Error-Code": "QLV-SYNC-0401" });
      }
      return {
        aceita: req.codigo.startsWith("ABC"),
        motivo: req.codigo.startsWith("ABC") ? "" : "sem pedido digital",
        itemCodigo: req.codigo,
        paginasEsperadas: 12,
        cor: "cinza",
      };
    },
    async iniciarCaptura(req) {
      return {
        captura: {
          id: "cap-" + req.chaveIdempotencia,
          itemCodigo: req.itemCodigo,
          codigoLidoDe: req.codigoLidoDe,
          operador: req.operador,
          imagens: req.arquivos.map((a) => ({
            nome: a.nome,
            formato: a.formato,
            tamanho: a.tamanho,
            hashSha256: a.hashSha256,
            ordem: a.ordem,
          })),
        },
        uploads: req.arquivos.map((a) => ({
          nome: a.nome,
          url: "https://armazenamento.exemplo/" + a.hashSha256,
          cabecalhos: { "x-amz-meta-ordem": String(a.ordem), "x-amz-meta-tamanho": a.tamanho.toString() },
        })),
        expiraEm: timestampFromDate(new Date("2030-01-02T03:04:05.5Z")),
      };
    },
    async concluirCaptura(req) {
      return { captura: { id: req.capturaId, situacao: "recebida" }, tentativa: req.arquivos.length };
    },
  });
  router.service(EstacaoService, {
    async ativarEstacao(req) {
      if (req.codigoAtivacao === "VENCIDO") {
        throw new ConnectError("código de ativação vencido", Code.FailedPrecondition);
      }
      return {
        estacaoCodigo: "EST-" + req.nomeMaquina,
        tenantId: req.sistema,
        unidadeCodigo: req.versaoAgente,
        certificadoPem: req.csr,
        caPem: new TextEncoder().encode("CA:" + req.codigoAtivacao),
      };
    },
    async obterConfigEstacao() {
      return {
        padraoNomeArquivo: "^(?P<codigo>[A-Z]+-\\d+)",
        aceitaFolhaSeparacao: true,
        formatos: ["pdf", "tiff"],
        limiteMultipartBytes: 9007199254740993n,
        esperaArquivoEstavelS: 7,
        intervaloHeartbeatS: 45,
      };
    },
    async heartbeatEstacao(req) {
      return {
        servidorEm: timestampFromDate(new Date("2031-05-06T07:08:09Z")),
        revogada: req.ultimoErro === "revogar",
        versaoAgenteRecomendada: `${req.versaoAgente}+${req.filaPendente}+${req.pastaObservada}`,
      };
    },
  });
}

const servidor = http.createServer(connectNodeAdapter({ routes: rotas }));
servidor.listen(0, "127.0.0.1", () => {
  process.stdout.write(`PORTA ${servidor.address().port}\n`);
});
process.on("SIGTERM", () => {
  servidor.close();
  servidor.closeAllConnections?.();
  process.exit(0);
});
