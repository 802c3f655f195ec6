# Empty compiler generated dependencies file for estacao_api.
# This may be replaced when dependencies are built.
