// Para os programas e os testes da mesma compilação dos alvos de fuzzing: o código deles
// também chama a instrumentação de cobertura, mas sem o libFuzzer ninguém a conta. As
// comparações inteiras já têm versões vazias no runtime do ASan.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
