# Empty compiler generated dependencies file for estacao_cmd.
# This may be replaced when dependencies are built.
