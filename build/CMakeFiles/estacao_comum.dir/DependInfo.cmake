
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/estacao/comum/contexto.cpp" "CMakeFiles/estacao_comum.dir/estacao/comum/contexto.cpp.o" "gcc" "CMakeFiles/estacao_comum.dir/estacao/comum/contexto.cpp.o.d"
  "/work/main/estacao/comum/erro.cpp" "CMakeFiles/estacao_comum.dir/estacao/comum/erro.cpp.o" "gcc" "CMakeFiles/estacao_comum.dir/estacao/comum/erro.cpp.o.d"
  "/work/main/estacao/comum/json.cpp" "CMakeFiles/estacao_comum.dir/estacao/comum/json.cpp.o" "gcc" "CMakeFiles/estacao_comum.dir/estacao/comum/json.cpp.o.d"
  "/work/main/estacao/comum/tempo.cpp" "CMakeFiles/estacao_comum.dir/estacao/comum/tempo.cpp.o" "gcc" "CMakeFiles/estacao_comum.dir/estacao/comum/tempo.cpp.o.d"
  "/work/main/estacao/comum/texto.cpp" "CMakeFiles/estacao_comum.dir/estacao/comum/texto.cpp.o" "gcc" "CMakeFiles/estacao_comum.dir/estacao/comum/texto.cpp.o.d"
  "/work/main/plataforma/caminho.cpp" "CMakeFiles/estacao_comum.dir/plataforma/caminho.cpp.o" "gcc" "CMakeFiles/estacao_comum.dir/plataforma/caminho.cpp.o.d"
  "/work/main/plataforma/plataforma.cpp" "CMakeFiles/estacao_comum.dir/plataforma/plataforma.cpp.o" "gcc" "CMakeFiles/estacao_comum.dir/plataforma/plataforma.cpp.o.d"
  "/work/main/plataforma/posix/plataforma_posix.cpp" "CMakeFiles/estacao_comum.dir/plataforma/posix/plataforma_posix.cpp.o" "gcc" "CMakeFiles/estacao_comum.dir/plataforma/posix/plataforma_posix.cpp.o.d"
  "/work/main/proto/vazio.cpp" "CMakeFiles/estacao_comum.dir/proto/vazio.cpp.o" "gcc" "CMakeFiles/estacao_comum.dir/proto/vazio.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build/proto/CMakeFiles/estacao_wire.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
