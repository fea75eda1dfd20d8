#!/bin/sh
# SPDX-License-Identifier: MIT
# bound_at_load.sh READELF FILE... - every FILE is bound at load (BIND_NOW
# in its dynamic section). A function bound at its first call goes through
# the dynamic linker's trampoline, which saves the vector registers, on some
# CPUs still holding bytes of a passphrase, on the stack.
readelf=$1
shift
failed=0
for file in "$@"; do
  if ! dynamic=$("$readelf" -dW "$file"); then
    echo "cannot read the dynamic section of $file"
    failed=1
  elif ! printf '%s\n' "$dynamic" |
      grep -Eq '\(BIND_NOW\)|\(FLAGS\).*[[:space:]]BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW([[:space:]]|$)'; then
    echo "bound lazily, at each function's first call: $file"
    failed=1
  fi
done
exit "$failed"
