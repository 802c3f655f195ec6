// O log do agente: um registro por linha em JSON (time, level, msg e os atributos na
// ordem dada), copiado para o console e para estacao.log, que gira em 10 MiB.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "estacao/comum/erro.h"
#include "estacao/comum/tempo.h"
#include "estacao/configuracao/config.h"

namespace estacao {

enum class Nivel : int { Debug = -4, Info = 0, Warn = 4, Error = 8 };

// Valor de um atributo: texto, número inteiro, sim/não, erro (sai como o texto) ou tempo.
using ValorLog = std::variant<std::string, int64_t, bool, Erro, Tempo>;

struct Atributo {
  std::string chave;
  ValorLog valor;

  Atributo(std::string c, std::string v) : chave(std::move(c)), valor(std::move(v)) {}
  Atributo(std::string c, std::string_view v) : chave(std::move(c)), valor(std::string(v)) {}
  Atributo(std::string c, const char* v) : chave(std::move(c)), valor(std::string(v)) {}
  Atributo(std::string c, bool v) : chave(std::move(c)), valor(v) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Atributo(std::string c, I v) : chave(std::move(c)), valor(static_cast<int64_t>(v)) {}
  Atributo(std::string c, Erro v) : chave(std::move(c)), valor(std::move(v)) {}
  Atributo(std::string c, Tempo v) : chave(std::move(c)), valor(v) {}
};

// Destino dos registros: recebe cada registro inteiro numa só escrita.
class SaidaLog {
 public:
  virtual ~SaidaLog() = default;
  virtual Erro Escrever(std::string_view registro) = 0;
};

class Logger {
 public:
  enum class Formato { JSON, Texto };
  Logger(std::shared_ptr<SaidaLog> saida, int nivelMinimo, Formato formato = Formato::JSON);

  bool Habilitado(Nivel n) const { return static_cast<int>(n) >= nivelMinimo_; }
  void Log(Nivel n, std::string_view msg, const std::vector<Atributo>& attrs = {});
  void Debug(std::string_view msg, const std::vector<Atributo>& attrs = {}) { Log(Nivel::Debug, msg, attrs); }
  void Info(std::string_view msg, const std::vector<Atributo>& attrs = {}) { Log(Nivel::Info, msg, attrs); }
  void Warn(std::string_view msg, const std::vector<Atributo>& attrs = {}) { Log(Nivel::Warn, msg, attrs); }
  void Error(std::string_view msg, const std::vector<Atributo>& attrs = {}) { Log(Nivel::Error, msg, attrs); }

 private:
  std::shared_ptr<SaidaLog> saida_;
  int nivelMinimo_;
  Formato formato_;
  std::mutex mu_;
};

// Uma linha do registro, no formato JSON do log (com "\n" no fim). Exposto para testes.
std::string LinhaJSON(const Tempo& quando, Nivel n, std::string_view msg, const std::vector<Atributo>& attrs);

// Nível mínimo a partir de log_nivel ("debug", "INFO+2", ...); inválido ou vazio = info.
int NivelDeTexto(std::string_view texto);

// O arquivo de log que gira: ao passar do limite, vira <caminho>.1 e começa outro.
class logGiratorio final : public SaidaLog {
 public:
  logGiratorio(std::string caminho, int64_t limite);
  ~logGiratorio() override;
  Erro abrir();
  Resultado<size_t> Write(std::string_view dados);
  Erro Escrever(std::string_view registro) override;
  Erro Close();

 private:
  struct Estado;
  Erro abrirTravado();  // abrir(), com a trava já tomada
  std::unique_ptr<Estado> e_;
};

inline constexpr int64_t kLimiteLog = 10 * 1024 * 1024;

Resultado<std::shared_ptr<logGiratorio>> abrirLogGiratorio(const std::string& caminho, int64_t limite);

struct LoggerAberto {
  std::shared_ptr<Logger> logger;
  std::shared_ptr<logGiratorio> fechador;
};
// O logger de `executar`: JSON para o console (se dado) e para o arquivo do log.
Resultado<LoggerAberto> NovoLogger(std::ostream* console, const Config& cfg);

// Logger de texto simples no fluxo dado, nível info (para quando não se passa um logger).
std::shared_ptr<Logger> LoggerTexto(std::ostream& fluxo);

// Saída que guarda cada registro em memória (para testes e diagnósticos).
class SaidaMemoria final : public SaidaLog {
 public:
  Erro Escrever(std::string_view registro) override;
  std::vector<std::string> Registros() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> registros_;
};

}  // namespace estacao
