file(REMOVE_RECURSE
  "CMakeFiles/estacao_identidade.dir/proto/vazio.cpp.o"
  "CMakeFiles/estacao_identidade.dir/proto/vazio.cpp.o.d"
  "libestacao_identidade.a"
  "libestacao_identidade.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_identidade.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
