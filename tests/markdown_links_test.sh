#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright The wifi-client developers. MIT licence.
# The link check (markdown_links.py) on a small tree of pages: it passes the
# links that lead somewhere and those in code, and names every broken one,
# with its line, and fails.
set -euo pipefail
check=$(dirname "$0")/markdown_links.py
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/doc/sub"
cat >"$tree/doc/guide.md" <<'EOF'
# The guide

## Choosing the `WLAN_SERVICE` (and why)

See [the index](../index.md), [a section](../index.md#first-steps),
[this one](#choosing-the-wlan_service-and-why), [a folder](sub/),
[the root](/index.md), [the web](https://example.org/nowhere.md)
and ![an image](sub/picture.png "a title").

[reference]: ../index.md
EOF
touch "$tree/doc/sub/picture.png"
cat >"$tree/index.md" <<'EOF'
# Index

## First steps

Links in code are text: `[x](gone.md)`, and

    [y](gone-too.md)

```
[z](gone-as-well.md)
```
EOF
cat >"$tree/bad.md" <<'EOF'
# Bad

[missing file](doc/missing.md) and [missing heading](index.md#last-steps)
[missing here](#nowhere)

[dangling]: doc/sub/none.txt

- a list item
    [w](broken/indented.md) is a list's text, not code
EOF

# The good pages pass.
"$check" "$tree" "$tree/doc/guide.md" "$tree/index.md" >"$tree/out" 2>&1 || {
  echo "FAIL: the check refused good links:"; cat "$tree/out"; exit 1; }

# The broken links fail, each named with its line.
if "$check" "$tree" "$tree/doc/guide.md" "$tree/index.md" "$tree/bad.md" >"$tree/out" 2>&1; then
  echo "FAIL: the check passed broken links:"; cat "$tree/out"; exit 1
fi
expected='bad.md:3: broken link doc/missing.md: no such file
bad.md:3: broken link index.md#last-steps: no heading #last-steps there
bad.md:4: broken link #nowhere: no heading #nowhere there
bad.md:6: broken link doc/sub/none.txt: no such file
bad.md:9: broken link broken/indented.md: no such file'
found=$(grep ': broken link ' "$tree/out" || true)
if [ "$found" != "$expected" ]; then
  printf 'FAIL: expected\n%s\ngot\n' "$expected"; cat "$tree/out"; exit 1
fi
echo "the link check passes good links and names each broken one"
