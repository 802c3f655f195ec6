file(REMOVE_RECURSE
  "CMakeFiles/estacao_configuracao.dir/proto/vazio.cpp.o"
  "CMakeFiles/estacao_configuracao.dir/proto/vazio.cpp.o.d"
  "libestacao_configuracao.a"
  "libestacao_configuracao.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_configuracao.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
