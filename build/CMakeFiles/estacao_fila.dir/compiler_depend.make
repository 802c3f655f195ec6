# Empty compiler generated dependencies file for estacao_fila.
# This may be replaced when dependencies are built.
