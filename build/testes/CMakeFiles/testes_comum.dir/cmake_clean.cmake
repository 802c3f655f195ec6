file(REMOVE_RECURSE
  "CMakeFiles/testes_comum.dir/comum/texto_test.cpp.o"
  "CMakeFiles/testes_comum.dir/comum/texto_test.cpp.o.d"
  "testes_comum"
  "testes_comum.pdb"
  "testes_comum[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/testes_comum.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
