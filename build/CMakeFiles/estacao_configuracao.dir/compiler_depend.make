# Empty compiler generated dependencies file for estacao_configuracao.
# This may be replaced when dependencies are built.
