file(REMOVE_RECURSE
  "libestacao_arquivos.a"
)
