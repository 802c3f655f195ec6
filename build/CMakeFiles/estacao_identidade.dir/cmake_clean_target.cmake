file(REMOVE_RECURSE
  "libestacao_identidade.a"
)
