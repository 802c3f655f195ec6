file(REMOVE_RECURSE
  "libestacao_host.a"
)
