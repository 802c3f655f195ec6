CMakeFiles/estacao_api.dir/proto/vazio.cpp.o: /work/main/proto/vazio.cpp \
 /usr/include/stdc-predef.h
