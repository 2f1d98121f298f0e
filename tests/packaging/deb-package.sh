#!/usr/bin/env bash
# The Debian package as dpkg would install it: unpacked into a scratch root,
# its files, control fields and manual page, and the program run from there.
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
EOF_FIELDS

files=$(find "$root" -type f | sort)
expected=$(printf '%s\n' "$bin" "$doc/README.md.gz" "$doc/dv_migrate.ini" "$manual" | sort)
[ "$files" = "$expected" ] || fail "files: ${files//"$root"/}"
gzip -dc "$doc/README.md.gz" | cmp -s - "$top/README.md" || fail "README.md.gz is not the README"
cmp -s "$doc/dv_migrate.ini" "$top/doc/dv_migrate.ini" || fail "dv_migrate.ini is not doc/dv_migrate.ini"

[ -x "$bin" ] && [ "$("$bin" --version)" = "dv_migrate $version" ] ||
  fail "--version: $("$bin" --version 2>&1)"
! readelf -S --wide "$bin" | grep -q '\.symtab' || fail "the binary is not stripped"

# The sample configuration is one the program takes: it reads the passwords,
# then asks the driver manager for dv_source, which an empty ODBC setup lacks.
mkdir -p "$work/run" "$work/odbc"
cp "$doc/dv_migrate.ini" "$work/run/"
set +e
(cd "$work/run" && ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/odbc.ini" \
  "$bin" <<<$'source-secret\ndestination-secret' >"$work/run.out" 2>"$work/run.err")
code=$?
set -e
[ "$code" -eq 2 ] && grep -q '^SQL Error: State = IM002 ' "$work/run.err" ||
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
echo "$(basename "$deb"): fields, files, program and manual as expected"
