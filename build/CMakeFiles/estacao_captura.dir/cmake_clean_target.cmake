file(REMOVE_RECURSE
  "libestacao_captura.a"
)
