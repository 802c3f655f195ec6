# Empty compiler generated dependencies file for estacao_host.
# This may be replaced when dependencies are built.
