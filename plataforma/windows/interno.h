// Peças internas da plataforma Windows, usadas pelos arquivos de plataforma/windows e pelos
// testes que só rodam no Windows. Caminhos e textos são UTF-8 no programa e UTF-16 nas
// chamadas ao sistema. Tudo aqui pode ser chamado de qualquer thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/plataforma.h"

namespace plataforma::janelas {

// UTF-8 -> UTF-16 e volta; sequências inválidas viram U+FFFD. Um NUL no meio do texto vira
// "?", que nenhum nome de arquivo aceita: o caminho não pode ser cortado em silêncio.
std::wstring Largo(std::string_view s);
std::string Estreito(std::wstring_view w);
// Caminho para as chamadas do sistema: UTF-16 e, se absoluto e longo, com o prefixo \\?\.
std::wstring CaminhoLargo(std::string_view caminho);

// Texto do sistema para o código (FormatMessageW, em inglês se houver), sem o fim de linha.
std::string DescricaoSistema(DWORD codigo);
// Erro de caminho "op caminho: texto", com as identidades "não existe" e "já existe".
Erro ErroDe(const std::string& op, const std::string& caminho, DWORD codigo);

// Um HANDLE fechado ao sair do escopo.
struct FechaHandle {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, FechaHandle>;

// Linha de comando pelas regras de CommandLineToArgvW: cada argumento volta intacto.
std::string CitarArgumento(std::string_view arg);
std::string LinhaDeComando(const std::string& programa, const std::vector<std::string>& args);

Resultado<Plataforma::Processo> RodarProcesso(const std::string& programa, const std::vector<std::string>& args);
Resultado<std::string> Dpapi(bool proteger, const std::string& dados, const std::string& entropia);
Resultado<std::unique_ptr<Plataforma::Inscricao>> InscreverParada(std::function<void()> aoParar);
// O tratador dos eventos do console (SetConsoleCtrlHandler); exposto para os testes chamarem
// os eventos que não se provocam de fora (fechar a janela, sair da sessão, desligar).
BOOL WINAPI TratarEventoConsole(DWORD evento);

}  // namespace plataforma::janelas
