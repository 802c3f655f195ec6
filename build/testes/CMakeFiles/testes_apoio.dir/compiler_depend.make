# Empty compiler generated dependencies file for testes_apoio.
# This may be replaced when dependencies are built.
