# Dependências do programa para Windows: as bibliotecas estáticas do prefixo feito por
# scripts/windows/dependencias.sh (OpenSSL, libcurl, protobuf, RE2 e os cabeçalhos de fmt e
# nlohmann-json); o protoc é o do Debian, da mesma versão da biblioteca. Define os mesmos
# alvos que a busca do Linux, para que o resto do projeto não saiba de onde vieram.
if(NOT QUELVO_PREFIXO_WINDOWS OR NOT EXISTS "${QUELVO_PREFIXO_WINDOWS}/.completo")
  message(FATAL_ERROR
    "QUELVO_PREFIXO_WINDOWS deve apontar o prefixo feito por scripts/windows/dependencias.sh")
endif()
set(_prefixo "${QUELVO_PREFIXO_WINDOWS}")

# Um .exe só, sem as DLLs do runtime do gcc, do libstdc++ e do winpthread.
add_link_options(-static -static-libgcc -static-libstdc++)

# O pkg-config do Debian lê só o prefixo; as listas do sistema são do Linux.
set(ENV{PKG_CONFIG_LIBDIR} "${_prefixo}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

set(Protobuf_USE_STATIC_LIBS ON)
set(Protobuf_PROTOC_EXECUTABLE /usr/bin/protoc CACHE FILEPATH "protoc do Debian")
find_package(Protobuf REQUIRED)
# Código gerado por um protoc de outra versão não compila (ou pior) contra a biblioteca.
execute_process(COMMAND ${Protobuf_PROTOC_EXECUTABLE} --version OUTPUT_VARIABLE _protoc_versao)
string(REGEX REPLACE "^libprotoc ([0-9.]+).*" "\\1" _protoc_versao "${_protoc_versao}")
if(NOT _protoc_versao VERSION_EQUAL Protobuf_VERSION)
  message(FATAL_ERROR
    "protoc ${_protoc_versao} difere da biblioteca protobuf ${Protobuf_VERSION} do prefixo")
endif()

set(OPENSSL_ROOT_DIR "${_prefixo}")
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3 REQUIRED)
# O FindOpenSSL já junta ws2_32 e crypt32; o libcrypto.pc pede também o gdi32.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES gdi32)

set(CURL_NO_CURL_CMAKE ON)
find_package(CURL REQUIRED)
find_library(ZLIB_ESTATICA NAMES libz.a REQUIRED)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
# A libcurl estática não traz as dependências: as mesmas que o configure dela usou.
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  OpenSSL::SSL OpenSSL::Crypto ${ZLIB_ESTATICA} bcrypt advapi32 crypt32 ws2_32)

pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

# Só cabeçalhos: fmt em modo header-only, sem a libfmt do Linux.
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE "${_prefixo}/include")
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${_prefixo}/include")
