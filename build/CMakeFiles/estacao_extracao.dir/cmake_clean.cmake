file(REMOVE_RECURSE
  "CMakeFiles/estacao_extracao.dir/proto/vazio.cpp.o"
  "CMakeFiles/estacao_extracao.dir/proto/vazio.cpp.o.d"
  "libestacao_extracao.a"
  "libestacao_extracao.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_extracao.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
