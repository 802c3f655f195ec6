# Empty compiler generated dependencies file for estacao_extracao.
# This may be replaced when dependencies are built.
