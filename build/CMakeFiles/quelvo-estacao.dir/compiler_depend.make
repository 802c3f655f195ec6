# Empty compiler generated dependencies file for quelvo-estacao.
# This may be replaced when dependencies are built.
