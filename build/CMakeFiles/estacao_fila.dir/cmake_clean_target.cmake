file(REMOVE_RECURSE
  "libestacao_fila.a"
)
