# Compilação cruzada para Windows com o mingw-w64 do Debian (threads POSIX).
# Uso: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake [-DQUELVO_PREFIXO_WINDOWS=<prefixo>]
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Bibliotecas só do mingw e do prefixo das dependências compiladas para Windows; programas
# (protoc, por exemplo) continuam os do Debian.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QUELVO_PREFIXO_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
