file(REMOVE_RECURSE
  "CMakeFiles/estacao_comum.dir/estacao/comum/contexto.cpp.o"
  "CMakeFiles/estacao_comum.dir/estacao/comum/contexto.cpp.o.d"
  "CMakeFiles/estacao_comum.dir/estacao/comum/erro.cpp.o"
  "CMakeFiles/estacao_comum.dir/estacao/comum/erro.cpp.o.d"
  "CMakeFiles/estacao_comum.dir/estacao/comum/json.cpp.o"
  "CMakeFiles/estacao_comum.dir/estacao/comum/json.cpp.o.d"
  "CMakeFiles/estacao_comum.dir/estacao/comum/tempo.cpp.o"
  "CMakeFiles/estacao_comum.dir/estacao/comum/tempo.cpp.o.d"
  "CMakeFiles/estacao_comum.dir/estacao/comum/texto.cpp.o"
  "CMakeFiles/estacao_comum.dir/estacao/comum/texto.cpp.o.d"
  "CMakeFiles/estacao_comum.dir/plataforma/caminho.cpp.o"
  "CMakeFiles/estacao_comum.dir/plataforma/caminho.cpp.o.d"
  "CMakeFiles/estacao_comum.dir/plataforma/plataforma.cpp.o"
  "CMakeFiles/estacao_comum.dir/plataforma/plataforma.cpp.o.d"
  "CMakeFiles/estacao_comum.dir/plataforma/posix/plataforma_posix.cpp.o"
  "CMakeFiles/estacao_comum.dir/plataforma/posix/plataforma_posix.cpp.o.d"
  "CMakeFiles/estacao_comum.dir/proto/vazio.cpp.o"
  "CMakeFiles/estacao_comum.dir/proto/vazio.cpp.o.d"
  "libestacao_comum.a"
  "libestacao_comum.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_comum.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
