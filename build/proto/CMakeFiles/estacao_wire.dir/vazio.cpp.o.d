proto/CMakeFiles/estacao_wire.dir/vazio.cpp.o: /work/main/proto/vazio.cpp \
 /usr/include/stdc-predef.h
