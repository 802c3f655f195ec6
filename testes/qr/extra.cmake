# As páginas de teste são geradas por um script a partir de ferramentas do Debian, uma vez
# por versão do script, antes dos testes do leitor (fixture da CTest).
set(fixtures_qr ${CMAKE_CURRENT_BINARY_DIR}/qr_fixtures)
add_test(NAME qr_gerar_fixtures
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/qr/gerar_fixtures.sh ${fixtures_qr})
set_tests_properties(qr_gerar_fixtures PROPERTIES FIXTURES_SETUP fixtures_qr TIMEOUT 900)
target_compile_definitions(testes_qr PRIVATE FIXTURES_QR="${fixtures_qr}")
# O teste do agente usa o apoio dos testes da captura.
target_link_libraries(testes_qr PRIVATE estacao_captura)
set(propriedades_extra FIXTURES_REQUIRED fixtures_qr)
