// Cobertura para o libFuzzer em código compilado pelo g++. O g++ só sabe chamar
// __sanitizer_cov_trace_pc em cada bloco, que o libFuzzer atual não aceita; aqui cada
// chamada marca a aresta (bloco anterior, bloco atual) num mapa de contadores de 8 bits,
// entregue ao libFuzzer como se viesse do -fsanitize-coverage=inline-8bit-counters.
// As comparações (trace-cmp) vão direto para o libFuzzer.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* inicio, uint8_t* fim);

namespace {

constexpr size_t kContadores = 1 << 16;
alignas(64) uint8_t contadores[kContadores];
thread_local uintptr_t anterior;

__attribute__((constructor, no_sanitize_coverage)) void registrar() {
  __sanitizer_cov_8bit_counters_init(contadores, contadores + kContadores);
}

}  // namespace

// O endereço de retorno identifica o bloco; o deslocamento do anterior distingue A->B de B->A.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {
  uintptr_t pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  uintptr_t bloco = (pc * 0x9E3779B97F4A7C15ull) >> 48;
  contadores[(bloco ^ anterior) & (kContadores - 1)]++;
  anterior = bloco >> 1;
}

// O g++ também marca comparações de ponto flutuante, que o libFuzzer não usa.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
