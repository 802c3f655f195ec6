file(REMOVE_RECURSE
  "libestacao_comum.a"
)
