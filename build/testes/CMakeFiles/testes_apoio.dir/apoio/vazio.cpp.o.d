testes/CMakeFiles/testes_apoio.dir/apoio/vazio.cpp.o: \
 /work/main/testes/apoio/vazio.cpp /usr/include/stdc-predef.h
