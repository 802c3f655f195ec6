file(REMOVE_RECURSE
  "CMakeFiles/estacao_captura.dir/proto/vazio.cpp.o"
  "CMakeFiles/estacao_captura.dir/proto/vazio.cpp.o.d"
  "libestacao_captura.a"
  "libestacao_captura.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_captura.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
