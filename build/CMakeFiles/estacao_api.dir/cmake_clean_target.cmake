file(REMOVE_RECURSE
  "libestacao_api.a"
)
