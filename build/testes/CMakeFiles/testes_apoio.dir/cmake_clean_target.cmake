file(REMOVE_RECURSE
  "libtestes_apoio.a"
)
