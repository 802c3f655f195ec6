# A entrega é testada contra servidores HTTPS de verdade: os mesmos servidores e
# certificados de teste do cliente da API, compilados também aqui.
pkg_check_modules(HTTPLIB_CAPTURA REQUIRED IMPORTED_TARGET cpp-httplib)
target_sources(testes_captura PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/api/servidor.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/api/certificados.cpp)
target_link_libraries(testes_captura PRIVATE PkgConfig::HTTPLIB_CAPTURA OpenSSL::SSL OpenSSL::Crypto)
