file(REMOVE_RECURSE
  "libestacao_extracao.a"
)
