file(REMOVE_RECURSE
  "CMakeFiles/estacao_fila.dir/proto/vazio.cpp.o"
  "CMakeFiles/estacao_fila.dir/proto/vazio.cpp.o.d"
  "libestacao_fila.a"
  "libestacao_fila.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_fila.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
