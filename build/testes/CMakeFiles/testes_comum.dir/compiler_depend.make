# Empty compiler generated dependencies file for testes_comum.
# This may be replaced when dependencies are built.
