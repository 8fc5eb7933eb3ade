#!/usr/bin/env bash
# A changed form must reach the program in one build: the form's generated header, the window that
# includes it and the program that links it are all rebuilt in the same pass, and nothing is left over.
# Usage: form-one-pass.sh <source dir> <build dir> <test target> <form, relative to the source dir>
set -euo pipefail
src=$1 build=$2 target=$3 form=$src/$4
exe=$build/tests/$target
backup=$(mktemp)
cp -p "$form" "$backup"
restore() { cp "$backup" "$form"; rm -f "$backup"; }
trap restore EXIT

probe="one-pass-probe-$$-$RANDOM"
build_once() { cmake --build "$build" --target "$target" >/dev/null; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# Mark the form's top widget with a text that can only come from the changed form.
python3 - "$form" "$probe" <<'PY'
import re, sys
path, probe = sys.argv[1], sys.argv[2]
text = open(path, encoding='utf-8').read()
text, n = re.subn(r'(<widget class="[^"]+" name="[^"]+">)',
                  r'\1<property name="whatsThis"><string>' + probe + '</string></property>', text, count=1)
assert n == 1, 'no top widget in ' + path
open(path, 'w', encoding='utf-8').write(text)
PY
touch "$form"
build_once
grep -q "$probe" "$exe" || fail "one build after changing $4 did not bring the change into $target"

restore
trap - EXIT
touch "$form"
build_once
grep -q "$probe" "$exe" && fail "one build after restoring $4 still holds the changed form"
# A build right after finds nothing to do (the glob check that always runs aside).
if ! cmake --build "$build" --target "$target" | grep -q "no work to do"; then
    fail "a second build of $target still finds work after one pass"
fi

"$exe"
