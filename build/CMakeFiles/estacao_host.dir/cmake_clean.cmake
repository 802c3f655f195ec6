file(REMOVE_RECURSE
  "CMakeFiles/estacao_host.dir/proto/vazio.cpp.o"
  "CMakeFiles/estacao_host.dir/proto/vazio.cpp.o.d"
  "libestacao_host.a"
  "libestacao_host.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_host.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
