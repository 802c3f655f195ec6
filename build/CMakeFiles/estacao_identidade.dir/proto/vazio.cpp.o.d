CMakeFiles/estacao_identidade.dir/proto/vazio.cpp.o: \
 /work/main/proto/vazio.cpp /usr/include/stdc-predef.h
