CMakeFiles/estacao_fila.dir/proto/vazio.cpp.o: /work/main/proto/vazio.cpp \
 /usr/include/stdc-predef.h
