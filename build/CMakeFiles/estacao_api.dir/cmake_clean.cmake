file(REMOVE_RECURSE
  "CMakeFiles/estacao_api.dir/proto/vazio.cpp.o"
  "CMakeFiles/estacao_api.dir/proto/vazio.cpp.o.d"
  "libestacao_api.a"
  "libestacao_api.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_api.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
