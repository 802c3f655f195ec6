file(REMOVE_RECURSE
  "CMakeFiles/estacao_arquivos.dir/proto/vazio.cpp.o"
  "CMakeFiles/estacao_arquivos.dir/proto/vazio.cpp.o.d"
  "libestacao_arquivos.a"
  "libestacao_arquivos.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_arquivos.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
