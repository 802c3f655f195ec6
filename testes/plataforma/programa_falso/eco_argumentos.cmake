# O programa falso dos testes de processos no Windows: devolve os argumentos que recebeu.
# Incluído pelas duas compilações que fazem testes_plataforma para Windows (a só da
# plataforma e a do programa), depois de testes_plataforma existir.
add_executable(eco_argumentos ${PROJECT_SOURCE_DIR}/testes/plataforma/programa_falso/eco_argumentos.cpp)
target_compile_options(eco_argumentos PRIVATE -municode)
target_link_options(eco_argumentos PRIVATE -static -municode)
target_link_libraries(eco_argumentos PRIVATE shell32)
add_dependencies(testes_plataforma eco_argumentos)
target_link_libraries(testes_plataforma PRIVATE shell32)
set_property(TEST testes_plataforma APPEND PROPERTY
  ENVIRONMENT "QUELVO_ECO_ARGUMENTOS=$<TARGET_FILE:eco_argumentos>")
