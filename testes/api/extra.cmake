# Os testes do cliente da API sobem servidores de verdade (cpp-httplib) e fazem
# certificados com o OpenSSL; o teste com o servidor Connect do Node acha a pasta do
# par pela raiz do projeto.
pkg_check_modules(HTTPLIB_API REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(testes_api PRIVATE PkgConfig::HTTPLIB_API PkgConfig::RE2 OpenSSL::SSL OpenSSL::Crypto)
target_compile_definitions(testes_api PRIVATE ESTACAO_FONTE="${PROJECT_SOURCE_DIR}")
