#!/usr/bin/env bash
# The Debian package as dpkg would install it: unpacked into a scratch root,
# its files, control fields and manual page, and the program run from there;
# and what lintian finds in it.
#   tests/packaging/deb-package.sh build/packages VERSION
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PACKAGES_DIR VERSION" >&2; exit 2; }
version=$2
arch=$(dpkg --print-architecture)
deb="$1/dv-migrate_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "$deb not found: scripts/package.sh builds it" >&2; exit 1; }
top=$(cd "$(dirname "$0")/../.." && pwd)
export LC_ALL=C.UTF-8

work=$(mktemp -d /tmp/dv-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin/dv_migrate"
manual="$root/usr/share/man/man1/dv_migrate.1.gz"
doc="$root/usr/share/doc/dv-migrate"

failures=()
fail() { failures+=("$1"); }

# A field equals a value, or lists a package among its dependencies.
while read -r name op want; do
  got=$(dpkg-deb -f "$deb" "$name")
  case $op in
    is) [ "$got" = "$want" ] ;;
    lists) tr ',' '\n' <<<"$got" | sed -E 's/^ +//; s/[ (].*//' | grep -qxF -- "$want" ;;
  esac || fail "$name: '$got', expected it to $op $want"
done <<EOF_FIELDS
Package is dv-migrate
Version is $version
Architecture is $arch
Depends lists unixodbc
Depends lists libc6
Depends lists libstdc++6
Recommends lists odbc-postgresql
Recommends lists libpq5
EOF_FIELDS

files=$(find "$root" -type f | sort)
expected=$(printf '%s\n' "$bin" "$doc/README.md.gz" "$doc/dv_migrate.ini" "$doc/copyright" \
  "$doc/changelog.gz" "$manual" | sort)
[ "$files" = "$expected" ] || fail "files: ${files//"$root"/}"
gzip -dc "$doc/README.md.gz" | cmp -s - "$top/README.md" || fail "README.md.gz is not the README"
cmp -s "$doc/dv_migrate.ini" "$top/doc/dv_migrate.ini" || fail "dv_migrate.ini is not doc/dv_migrate.ini"
# The copyright file names the licence and holds its text; the changelog's
# first entry is this release.
head -n 6 "$doc/copyright" >"$work/copyright.head"
cat >"$work/copyright.expected" <<'EOF_COPYRIGHT'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: dv_migrate

Files: *
Copyright: 2026 The dv_migrate developers
License: Expat
EOF_COPYRIGHT
cmp -s "$work/copyright.head" "$work/copyright.expected" ||
  fail "copyright starts with: $(cat "$work/copyright.head")"
grep -qxF ' THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR' \
  "$doc/copyright" || fail "copyright lacks the licence's text"
first=$(gzip -dc "$doc/changelog.gz" 2>/dev/null | head -n 1 || true)
[ "$first" = "dv-migrate ($version) unstable; urgency=medium" ] || fail "changelog starts with: $first"

expected_version="dv_migrate $version
Copyright (C) 2026 The dv_migrate developers
License MIT: <https://opensource.org/licenses/MIT>
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law."
[ -x "$bin" ] && [ "$("$bin" --version)" = "$expected_version" ] ||
  fail "--version: $("$bin" --version 2>&1)"
! readelf -S --wide "$bin" | grep -q '\.symtab' || fail "the binary is not stripped"

# Debian's own check: no error and no warning (informational tags are
# shown); whatever it keeps stays in the temp folder.
set +e
HOME="$work" TMPDIR="$work" lintian --fail-on error,warning --display-info "$deb" \
  >"$work/lintian.txt" 2>"$work/lintian.err"
code=$?
set -e
[ "$code" -eq 0 ] || fail "lintian: exit code $code, $(cat "$work/lintian.txt" "$work/lintian.err")"

# The sample configuration is one the program takes: it reads the passwords,
# then asks the driver manager for dv_source, which an empty ODBC setup lacks,
# and says which side that is.
mkdir -p "$work/run" "$work/odbc"
cp "$doc/dv_migrate.ini" "$work/run/"
set +e
(cd "$work/run" && ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/odbc.ini" \
  "$bin" <<<$'source-secret\ndestination-secret' >"$work/run.out" 2>"$work/run.err")
code=$?
set -e
[ "$code" -eq 2 ] && grep -qF 'Error: Cannot connect to the source data source "dv_source" as "dv_reader": SQL Error: State = IM002 ' "$work/run.err" ||
  fail "a run with the sample configuration: exit code $code, $(cat "$work/run.err")"

set +e
MANWIDTH=80 man --warnings -l "$manual" >"$work/manual.txt" 2>"$work/manual.err"
code=$?
set -e
[ "$code" -eq 0 ] && [ ! -s "$work/manual.err" ] ||
  fail "man --warnings: exit code $code, $(cat "$work/manual.err")"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES 'SEE ALSO'; do
  grep -qx "$heading" "$work/manual.txt" || fail "the manual has no section $heading"
done

if [ ${#failures[@]} -ne 0 ]; then
  printf '%s\n' "${failures[@]}" >&2
  exit 1
fi
[ ! -s "$work/lintian.txt" ] || cat "$work/lintian.txt"
echo "$(basename "$deb"): fields, files, program, manual and lintian as expected"
