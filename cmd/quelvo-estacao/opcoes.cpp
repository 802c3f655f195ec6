/*
 * Implements the option parser. Texto and Booleano add entries to a name-ordered map, and each
 * entry owns the value whose pointer the caller keeps. Analisar then calls analisarUma repeatedly
 * on a copy of the arguments; each call consumes one leading option and writes into that value.
 * Every failure goes through falhar, which prints the message and the usage list before returning
 * the error. Options must be registered before Analisar, since unknown names are rejected.
 */
#include "cmd/quelvo-estacao/opcoes.h"

#include <fmt/format.h>

#include <optional>

#include "estacao/comum/texto.h"

namespace estacao::cmd {

const Erro ErrAjuda = NovoErro("flag: help requested");

namespace {

// Os valores que o strconv.ParseBool aceita.
std::optional<bool> lerBooleano(const std::string& v) {
  // Only these exact spellings are accepted; "yes", "on" or "tRuE" give a parse error.
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") return false;
  return std::nullopt;
}

}  // namespace

ConjuntoOpcoes::ConjuntoOpcoes(std::string nome, std::ostream& erros) : nome_(std::move(nome)), erros_(erros) {}

const std::string* ConjuntoOpcoes::Texto(const std::string& nome, const std::string& padrao,
                                         const std::string& ajuda) {
  // Registering a name that already exists resets its entry and the value it stores.
  Opcao& o = opcoes_[nome];
  o = Opcao{};
  o.padrao = padrao;
  o.ajuda = ajuda;
  o.texto = std::make_unique<std::string>(padrao);
  return o.texto.get();
}

const bool* ConjuntoOpcoes::Booleano(const std::string& nome, bool padrao, const std::string& ajuda) {
  Opcao& o = opcoes_[nome];
  o = Opcao{};
  o.booleano = true;
  o.padrao = padrao ? "true" : "false";
  o.ajuda = ajuda;
  o.sim = std::make_unique<bool>(padrao);
  return o.sim.get();
}

void ConjuntoOpcoes::ImprimirUso() const {
  std::string r = fmt::format("Usage of {}:\n", nome_);
  for (const auto& [nome, o] : opcoes_) {
    std::string linha = "  -" + nome;
    if (!o.booleano) linha += " string";
    // Opção de uma letra só fica com a ajuda na mesma linha.
    linha += linha.size() <= 4 ? "\t" : "\n    \t";
    // Line breaks inside the help text are re-indented to match the wrapped layout.
    for (char c : o.ajuda) linha += c == '\n' ? std::string("\n    \t") : std::string(1, c);
    // Aspas quotes the default; an empty text default or a false boolean prints none.
    if (!o.booleano && !o.padrao.empty()) linha += fmt::format(" (default {})", Aspas(o.padrao));
    if (o.booleano && o.padrao == "true") linha += " (default true)";
    r += linha + "\n";
  }
  erros_ << r;
}

Erro ConjuntoOpcoes::falhar(const std::string& msg) const {
  erros_ << msg << "\n";
  ImprimirUso();
  return NovoErro(msg);
}

bool ConjuntoOpcoes::analisarUma(std::vector<std::string>& args, Erro& erro) {
  if (args.empty()) return false;
  const std::string s = args.front();
  // A lone "-" or any argument not starting with a dash ends parsing and stays in the remaining
  // arguments.
  if (s.size() < 2 || s[0] != '-') return false;
  size_t tracos = 1;
  if (s[1] == '-') {
    tracos = 2;
    if (s.size() == 2) {  // "--" encerra as opções
      args.erase(args.begin());
      return false;
    }
  }
  std::string nome = s.substr(tracos);
  // Names such as "---x" or "-=v" are rejected as bad syntax.
  if (nome.empty() || nome[0] == '-' || nome[0] == '=') {
    erro = falhar("bad flag syntax: " + s);
    return false;
  }
  args.erase(args.begin());
  bool temValor = false;
  std::string valor;
  if (size_t igual = nome.find('=', 1); igual != std::string::npos) {
    valor = nome.substr(igual + 1);
    temValor = true;
    nome.resize(igual);
  }

  auto it = opcoes_.find(nome);
  if (it == opcoes_.end()) {
    // help and h act as help only when no option with that name was registered.
    if (nome == "help" || nome == "h") {
      ImprimirUso();
      erro = ErrAjuda;
      return false;
    }
    erro = falhar("flag provided but not defined: -" + nome);
    return false;
  }
  Opcao& o = it->second;
  if (o.booleano) {
    // A bare boolean never consumes the next argument: with "-sem-iniciar false", "false" is left
    // as the first remaining argument and stops parsing.
    if (!temValor) {
      *o.sim = true;
      return true;
    }
    auto b = lerBooleano(valor);
    if (!b) {
      erro = falhar(fmt::format("invalid boolean value {} for -{}: parse error", Aspas(valor), nome));
      return false;
    }
    *o.sim = *b;
    return true;
  }
  // The next argument is taken even if it starts with a dash: "-codigo -x" stores "-x".
  if (!temValor && !args.empty()) {
    valor = args.front();
    args.erase(args.begin());
    temValor = true;
  }
  if (!temValor) {
    erro = falhar("flag needs an argument: -" + nome);
    return false;
  }
  *o.texto = valor;
  return true;
}

Erro ConjuntoOpcoes::Analisar(const std::vector<std::string>& args) {
  std::vector<std::string> resto = args;
  Erro erro;
  // Stops at the first non-option, at "--", or on error; erro stays empty in the first two cases.
  while (analisarUma(resto, erro)) {
  }
  // The unconsumed tail is kept even when parsing stopped on an error.
  restantes_ = std::move(resto);
  return erro;
}

}  // namespace estacao::cmd
