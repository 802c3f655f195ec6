# Empty dependencies file for estacao_wire.
# This may be replaced when dependencies are built.
