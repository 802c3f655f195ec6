# Os testes de ponta a ponta rodam os dois programas de verdade como processos: os dois
# ficam prontos antes, e os caminhos vão compilados no teste.
add_dependencies(testes_e2e quelvo-estacao quelvo-api-local)
target_compile_definitions(testes_e2e PRIVATE QUELVO_BIN_E2E="$<TARGET_FILE:quelvo-estacao>"
                                              QUELVO_API_LOCAL_BIN_E2E="$<TARGET_FILE:quelvo-api-local>")
