#!/usr/bin/env bash
# Starts the Windows build under wine on the paths an operator meets before
# any table: no configuration file, an unknown data source, a server that
# refuses; in a folder whose name only UTF-8 can spell; the report. wine's
# odbc32 hands ODBC to the host's unixODBC, so the data
# sources come from a private odbc.ini here. The program is the one the
# Windows package holds; its files, --version and its version resource are
# checked too.
#   tests/windows/wine-smoke.sh build/packages/dv_migrate-<version>-windows-x64.zip
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DV_MIGRATE_ZIP" >&2; exit 2; }
zip=$(realpath "$1")
version=$(basename "$zip")
version=${version#dv_migrate-}
version=${version%-windows-x64.zip}
psqlodbc=
for candidate in /usr/lib/*/odbc/psqlodbca.so /usr/lib64/psqlodbca.so /usr/lib/odbc/psqlodbca.so; do
  [ -f "$candidate" ] && { psqlodbc=$candidate; break; }
done
[ -n "$psqlodbc" ] || { echo "psqlodbca.so not found (Debian: odbc-postgresql)" >&2; exit 2; }

work=$(mktemp -d /tmp/dv-wine-XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No menu entries, no Mono or Gecko prompts: a console program needs none.
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
# wine writes below HOME and the XDG folders; keep it all in the temp folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" TMPDIR="$work/tmp"
unset DISPLAY WAYLAND_DISPLAY
export ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/odbc.ini"
mkdir -p "$HOME" "$ODBCSYSINI" "$TMPDIR" "$work/package"

cleanup() {
  # The prefix's wineserver and every wine process under it.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

printf '[ODBC]\nTrace=No\n\n[Smoke PostgreSQL]\nDriver=%s\nDebug=0\nCommLog=0\n' "$psqlodbc" \
  >"$ODBCSYSINI/odbcinst.ini"
printf '[refusing]\nDriver=Smoke PostgreSQL\nServername=127.0.0.1\nPort=1\nDatabase=dv\n' \
  >"$ODBCINI"

# The prefix is built once, so that its messages stay out of the cases' output.
start=$(date +%s%N)
if ! timeout -k 10 300 wine wineboot --init </dev/null >"$work/wineboot.txt" 2>&1; then
  cat "$work/wineboot.txt" >&2
  echo "wine could not build its prefix" >&2
  exit 1
fi
echo "wine prefix built in $((($(date +%s%N) - start) / 1000000)) ms"

(cd "$work/package" && cmake -E tar xf "$zip")
exe="$work/package/dv_migrate.exe"

passed=0
failed=0
case_failures=()
fail() { case_failures+=("$1"); }

# Runs the program in folder $1, with the arguments after it and no standard
# input; a hang ends as a failure.
run() {
  local dir=$1
  shift
  set +e
  (cd "$dir" && timeout -k 10 120 wine "$exe" "$@" </dev/null >"$dir.out" 2>"$dir.err")
  code=$?
  set -e
}

expect_text() {  # what, file, expected text
  local actual
  actual=$(cat "$2"; printf x)
  [ "${actual%x}" = "$3" ] || fail "$1: got '$(cat -A "$2" | head -c 600)'"
}

# The log's only entry without its time stamp.
log_message() {
  sed -E '1s/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} :: //' "$1"
  printf x
}

finish_case() {
  if [ ${#case_failures[@]} -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok: $1"
  else
    failed=$((failed + 1))
    echo "FAILED: $1" >&2
    printf '  %s\n' "${case_failures[@]}" >&2
  fi
  case_failures=()
}

# The package: the program, the guide written for Windows, the sample
# configuration and the licence, nothing else; the texts in CRLF.
listing=$(cmake -E tar tf "$zip" | LC_ALL=C sort | paste -sd ' ')
[ "$listing" = "LICENSE.txt README.txt dv_migrate.exe dv_migrate.ini" ] ||
  fail "the zip holds: $listing"
[ "$(head -n 1 "$work/package/README.txt")" = $'dv_migrate for Windows\r' ] ||
  fail "README.txt is not the Windows guide: $(head -n 1 "$work/package/README.txt" | cat -A)"
for text in README.txt dv_migrate.ini LICENSE.txt; do
  ! grep -qv $'\r$' "$work/package/$text" || fail "$text has a line without CRLF"
done
finish_case "the zip's files"

# What Explorer's Details show, from the version resource's UTF-16 strings,
# and the manifest's version.
resource=$(strings -e l "$exe" | paste -sd '|')
for pair in "FileVersion|$version" "ProductVersion|$version" "ProductName|dv_migrate" \
  "FileDescription|Copies a Dorvane database from Microsoft SQL Server into PostgreSQL" \
  "LegalCopyright|Copyright (C) 2026 The dv_migrate developers. MIT License."; do
  [[ "|$resource|" == *"|$pair|"* ]] || fail "no $pair in the version resource: $resource"
done
strings "$exe" | grep -qF "<assemblyIdentity type=\"win32\" name=\"dv_migrate\" version=\"$version.0\"/>" ||
  fail "the manifest does not name version $version.0"
finish_case "version resource and manifest"

prompts=$'Enter the password for source database: \r\nEnter the password for destination database: \r\n'

# 1. An empty folder: refused before anything is asked, no log.
dir="$work/no-config"
mkdir "$dir"
run "$dir"
[ "$code" -eq 1 ] || fail "exit code $code"
expect_text "standard output" "$dir.out" $'Error: Configuration file does not exist\r\n'
expect_text "standard error" "$dir.err" ""
[ ! -e "$dir/dv_db_migrate.log" ] || fail "a log was written"
finish_case "no configuration file"

# 2. A data source name that no odbc.ini holds; the INI as Windows editors write it.
dir="$work/unknown-dsn"
mkdir "$dir"
printf '[DBSource]\r\ndb_connection_name=no_such_source\r\ndb_connection_login=sa\r\n' \
  >"$dir/dv_migrate.ini"
printf 'db_schema=dbo\r\n\r\n[DBDestination]\r\ndb_connection_name=no_such_destination\r\n' \
  >>"$dir/dv_migrate.ini"
run "$dir"
message="SQL Error: State = IM002 Code = 0 Message = [unixODBC][Driver Manager]Data source name \
not found and no default driver specified"
[ "$code" -eq 2 ] || fail "exit code $code"
expect_text "standard output" "$dir.out" "$prompts"
expect_text "standard error" "$dir.err" "Error: Cannot connect to the source data source \
\"no_such_source\" as \"sa\": $message"$'\r\n'
logged=$(log_message "$dir/dv_db_migrate.log" 2>/dev/null || true)
[ "${logged%x}" = "$message" ] || fail "log: $(cat "$dir/dv_db_migrate.log" 2>&1)"
finish_case "unknown data source"

# Runs the program in a new folder $1 whose INI names the refusing server:
# its 08001 on standard error, after the side that cannot connect, and as
# the log's only entry.
run_refused() {
  dir=$1
  mkdir "$dir"
  printf '[DBSource]\ndb_connection_name=refusing\ndb_connection_login=dv\n' >"$dir/dv_migrate.ini"
  run "$dir"
  [ "$code" -eq 2 ] || fail "exit code $code"
  expect_text "standard output" "$dir.out" "$prompts"
  local err logged side
  err=$(cat "$dir.err"; printf x)
  err=${err%x}
  side='Error: Cannot connect to the source data source "refusing" as "dv": '
  [[ "$err" == "$side""SQL Error: State = 08001 Code = 101 Message = [unixODBC]"*"Connection refused"* ]] ||
    fail "standard error: $err"
  logged=$(log_message "$dir/dv_db_migrate.log" 2>/dev/null || true)
  [ "$side${logged%x}"$'\r\n' = "$err" ] || fail "log: $(cat "$dir/dv_db_migrate.log" 2>&1)"
}

# 3. The source's name read from the INI reaches psqlODBC, whose server refuses.
run_refused "$work/refused"
finish_case "server that refuses"

# 4. The manifest's UTF-8 code page: the program's narrow paths are UTF-8, so
# it finds its configuration and writes its log in a folder named in Cyrillic
# and CJK. Without the manifest wine keeps code page 1252, which cannot spell
# the folder's name: the log cannot be opened and the configuration not read.
run_refused "$work/перенос-数据"
finish_case "code page 65001: a folder named in Cyrillic and CJK"

# 5. The version that the package's name gives, the copyright and the
# licence, asked for by a prefix of --version, as MinGW-w64's getopt_long
# takes it.
dir="$work/version"
mkdir "$dir"
run "$dir" --vers
[ "$code" -eq 0 ] || fail "exit code $code"
expect_text "standard output" "$dir.out" "dv_migrate $version"$'\r\n'"Copyright (C) 2026 The \
dv_migrate developers"$'\r\n'"License MIT: <https://opensource.org/licenses/MIT>"$'\r\n'"This is \
free software: you are free to change and redistribute it."$'\r\n'"There is NO WARRANTY, to the \
extent permitted by law."$'\r\n'
finish_case "--version"

# 5b. An ambiguous prefix, named with its candidates as with glibc's getopt_long.
dir="$work/ambiguous"
mkdir "$dir"
run "$dir" --ver
[ "$code" -eq 1 ] || fail "exit code $code"
expect_text "standard output" "$dir.out" ""
expect_text "standard error" "$dir.err" "dv_migrate: option '--ver' is ambiguous; possibilities: \
'--verify' '--version'"$'\r\n'"Try 'dv_migrate --help'."$'\r\n'
finish_case "an ambiguous option"

# 6. --report through the Windows file and time calls: the earlier report is
# replaced by this run's, whose times are UTC whatever the zone, and which jq
# reads as the guide shows.
dir="$work/report"
mkdir "$dir"
printf '[DBSource]\ndb_connection_name=refusing\ndb_connection_login=dv\n' >"$dir/dv_migrate.ini"
printf '{"earlier": true}\n' >"$dir/run.json"
TZ=IST-5:30 run "$dir" --report run.json
[ "$code" -eq 2 ] || fail "exit code $code"
report=$(cat "$dir/run.json" 2>&1)
[[ "$report" =~ ^\{[[:space:]]+\"formatVersion\":\ 2, ]] || fail "formatVersion 2 is not first: $report"
for expected in '"result": "failed"' '"exitCode": 2' \
  '"error": "Error: Cannot connect to the source data source \"refusing\" as \"dv\": SQL Error: State = 08001 ' \
  '"side": "source"' '"dataSource": "refusing"' '"sqlState": "08001"' '"nativeCode": 101' \
  '"rolledBack": null' '"name": "ExportOrder"'; do
  [[ "$report" == *"$expected"* ]] || fail "report without $expected: $report"
done
utc='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z'
[[ "$report" =~ \"started\":\ \"$utc\".*\"finished\":\ \"$utc\" ]] ||
  fail "report's times are not UTC with milliseconds: $report"
seconds=$(jq -r '[.started, .finished] | map(sub("\\.[0-9]+Z$"; "Z") | fromdateiso8601)
  | "\(.[1] - .[0] >= 0) \(.[0] > 0)"' "$dir/run.json" 2>&1) || true
[ "$seconds" = "true true" ] || fail "jq's fromdateiso8601 on the report's times: $seconds"
epochs=$(jq -r '[.startedEpoch, .finishedEpoch] == ([.started, .finished]
  | map(sub("\\.[0-9]+Z$"; "Z") | fromdateiso8601))' "$dir/run.json" 2>&1) || true
[ "$epochs" = "true" ] || fail "the report's epoch seconds are not its times: $epochs"
[[ "$report" != *earlier* ]] || fail "the earlier report is still there"
left=$(cd "$dir" && LC_ALL=C ls -A | paste -sd ' ')
[ "$left" = "dv_db_migrate.log dv_migrate.ini run.json" ] || fail "the folder holds: $left"
finish_case "--report"

echo "wine-smoke: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
