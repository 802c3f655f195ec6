file(REMOVE_RECURSE
  "libestacao_cmd.a"
)
