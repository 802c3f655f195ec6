# CMake generated Testfile for 
# Source directory: /work/main/testes
# Build directory: /work/main/build/testes
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/testes/testes_comum[1]_include.cmake")
