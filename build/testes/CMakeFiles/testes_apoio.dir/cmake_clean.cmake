file(REMOVE_RECURSE
  "CMakeFiles/testes_apoio.dir/apoio/vazio.cpp.o"
  "CMakeFiles/testes_apoio.dir/apoio/vazio.cpp.o.d"
  "libtestes_apoio.a"
  "libtestes_apoio.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/testes_apoio.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
