file(REMOVE_RECURSE
  "libestacao_configuracao.a"
)
