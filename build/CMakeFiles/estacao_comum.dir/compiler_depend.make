# Empty compiler generated dependencies file for estacao_comum.
# This may be replaced when dependencies are built.
