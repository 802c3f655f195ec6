file(REMOVE_RECURSE
  "CMakeFiles/estacao_wire.dir/gen/quelvo/comum/v1/comum.pb.cc.o"
  "CMakeFiles/estacao_wire.dir/gen/quelvo/comum/v1/comum.pb.cc.o.d"
  "CMakeFiles/estacao_wire.dir/gen/quelvo/digitalizacao/v1/capturas.pb.cc.o"
  "CMakeFiles/estacao_wire.dir/gen/quelvo/digitalizacao/v1/capturas.pb.cc.o.d"
  "CMakeFiles/estacao_wire.dir/gen/quelvo/digitalizacao/v1/digitalizacao.pb.cc.o"
  "CMakeFiles/estacao_wire.dir/gen/quelvo/digitalizacao/v1/digitalizacao.pb.cc.o.d"
  "CMakeFiles/estacao_wire.dir/vazio.cpp.o"
  "CMakeFiles/estacao_wire.dir/vazio.cpp.o.d"
  "gen/quelvo/comum/v1/comum.pb.cc"
  "gen/quelvo/comum/v1/comum.pb.h"
  "gen/quelvo/digitalizacao/v1/capturas.pb.cc"
  "gen/quelvo/digitalizacao/v1/capturas.pb.h"
  "gen/quelvo/digitalizacao/v1/digitalizacao.pb.cc"
  "gen/quelvo/digitalizacao/v1/digitalizacao.pb.h"
  "libestacao_wire.a"
  "libestacao_wire.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/estacao_wire.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
