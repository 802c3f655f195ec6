# Compilação só da plataforma, do comum, dos arquivos e da fila, com os seus testes: a parte
# do agente que não precisa de bibliotecas de terceiros além das só de cabeçalhos. Serve à
# compilação cruzada para Windows (scripts/testar-windows.sh), onde não há protobuf, curl,
# OpenSSL nem RE2. Incluído pelo CMakeLists.txt principal com ESTACAO_SO_PLATAFORMA.

# -Wno-restrict: aviso falso do g++ 12 em operator+ de std::string com -O2 (GCC 105329).
set(ESTACAO_AVISOS -Wall -Wextra -Wno-restrict)

# fmt no modo só de cabeçalhos e nlohmann-json, dos cabeçalhos do Debian. Só essas duas
# pastas entram no caminho de inclusão (nunca /usr/include inteiro, que é da glibc).
set(CABECALHOS ${CMAKE_BINARY_DIR}/cabecalhos)
file(MAKE_DIRECTORY ${CABECALHOS})
foreach(dep fmt nlohmann)
  if(NOT EXISTS ${CABECALHOS}/${dep})
    file(CREATE_LINK /usr/include/${dep} ${CABECALHOS}/${dep} SYMBOLIC)
  endif()
endforeach()
add_library(fmt_cabecalhos INTERFACE)
target_include_directories(fmt_cabecalhos SYSTEM INTERFACE ${CABECALHOS})
target_compile_definitions(fmt_cabecalhos INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS fmt_cabecalhos)
add_library(nlohmann_json::nlohmann_json ALIAS fmt_cabecalhos)

if(WIN32)
  file(GLOB PLATAFORMA_FONTES CONFIGURE_DEPENDS plataforma/*.cpp plataforma/windows/*.cpp)
  set(PLATAFORMA_LIBS bcrypt crypt32)
else()
  file(GLOB PLATAFORMA_FONTES CONFIGURE_DEPENDS plataforma/*.cpp plataforma/posix/*.cpp)
  set(PLATAFORMA_LIBS)
endif()

set(DEPS_comum fmt::fmt nlohmann_json::nlohmann_json Threads::Threads ${PLATAFORMA_LIBS})
set(DEPS_arquivos estacao_comum)
set(DEPS_fila estacao_arquivos)
foreach(parte comum arquivos fila)
  file(GLOB fontes CONFIGURE_DEPENDS estacao/${parte}/*.cpp)
  if(parte STREQUAL "comum")
    list(APPEND fontes ${PLATAFORMA_FONTES})
  endif()
  add_library(estacao_${parte} STATIC ${fontes})
  target_include_directories(estacao_${parte} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(estacao_${parte} PRIVATE ${ESTACAO_AVISOS})
  target_link_libraries(estacao_${parte} PUBLIC ${DEPS_${parte}})
endforeach()
target_compile_definitions(estacao_comum PUBLIC
  ESTACAO_API_PADRAO="${ESTACAO_API_PADRAO}"
  ESTACAO_SITE_DOWNLOAD="${ESTACAO_SITE_DOWNLOAD}")

if(ESTACAO_TESTES)
  enable_testing()
  # O GoogleTest das fontes que o pacote googletest do Debian instala, compilado aqui com o
  # mesmo compilador.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(testes_apoio INTERFACE)
  target_include_directories(testes_apoio INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(testes_apoio INTERFACE gtest gmock gtest_main)
  foreach(pasta plataforma comum arquivos fila)
    file(GLOB fontes CONFIGURE_DEPENDS testes/${pasta}/*.cpp)
    add_executable(testes_${pasta} ${fontes})
    target_compile_options(testes_${pasta} PRIVATE ${ESTACAO_AVISOS})
    set(parte ${pasta})
    if(pasta STREQUAL "plataforma")
      set(parte comum)
    endif()
    target_link_libraries(testes_${pasta} PRIVATE estacao_${parte} testes_apoio)
    if(WIN32)
      target_link_options(testes_${pasta} PRIVATE -static)
    endif()
    # Um teste por executável: sob o Wine, cada processo custa o arranque do Wine.
    add_test(NAME testes_${pasta} COMMAND testes_${pasta} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endforeach()
  if(WIN32)
    include(testes/plataforma/programa_falso/eco_argumentos.cmake)
  endif()
endif()
