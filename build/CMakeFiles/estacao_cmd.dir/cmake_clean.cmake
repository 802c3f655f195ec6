file(REMOVE_RECURSE
  "CMakeFiles/estacao_cmd.dir/cmd/quelvo-estacao/rodar.cpp.o"
  "CMakeFiles/estacao_cmd.dir/cmd/quelvo-estacao/rodar.cpp.o.d"
  "libestacao_cmd.a"
  "libestacao_cmd.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_cmd.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
