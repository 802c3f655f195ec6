# `ativar`, `executar` e `status` falam com servidores HTTPS de verdade (cpp-httplib) e
# certificados do OpenSSL, o mesmo apoio dos testes do cliente da API.
pkg_check_modules(HTTPLIB_CMD REQUIRED IMPORTED_TARGET cpp-httplib)
target_sources(testes_cmd PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/api/servidor.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/api/certificados.cpp)
target_link_libraries(testes_cmd PRIVATE PkgConfig::HTTPLIB_CMD OpenSSL::SSL OpenSSL::Crypto)
