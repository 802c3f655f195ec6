# Empty compiler generated dependencies file for estacao_captura.
# This may be replaced when dependencies are built.
