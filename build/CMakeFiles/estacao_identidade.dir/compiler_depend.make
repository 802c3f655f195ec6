# Empty compiler generated dependencies file for estacao_identidade.
# This may be replaced when dependencies are built.
