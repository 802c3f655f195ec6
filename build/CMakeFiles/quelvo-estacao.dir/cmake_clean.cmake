file(REMOVE_RECURSE
  "CMakeFiles/quelvo-estacao.dir/cmd/quelvo-estacao/main.cpp.o"
  "CMakeFiles/quelvo-estacao.dir/cmd/quelvo-estacao/main.cpp.o.d"
  "quelvo-estacao"
  "quelvo-estacao.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/quelvo-estacao.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
