file(REMOVE_RECURSE
  "CMakeFiles/estacao_wire.dir/vazio.cpp.o"
  "CMakeFiles/estacao_wire.dir/vazio.cpp.o.d"
  "libestacao_wire.a"
  "libestacao_wire.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_wire.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
