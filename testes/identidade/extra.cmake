# A ativação fala com um servidor HTTPS de verdade (cpp-httplib) e certificados do OpenSSL,
# o mesmo apoio dos testes do cliente da API.
pkg_check_modules(HTTPLIB_IDENTIDADE REQUIRED IMPORTED_TARGET cpp-httplib)
target_sources(testes_identidade PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/api/servidor.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/api/certificados.cpp)
target_link_libraries(testes_identidade PRIVATE PkgConfig::HTTPLIB_IDENTIDADE OpenSSL::SSL OpenSSL::Crypto)
