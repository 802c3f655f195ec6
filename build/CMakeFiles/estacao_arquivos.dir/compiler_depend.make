# Empty compiler generated dependencies file for estacao_arquivos.
# This may be replaced when dependencies are built.
