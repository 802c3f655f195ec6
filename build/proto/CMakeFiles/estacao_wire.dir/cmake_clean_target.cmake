file(REMOVE_RECURSE
  "libestacao_wire.a"
)
