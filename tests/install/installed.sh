#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs what was installed: the host's help
# without a display (naming the installed module), the installed loader over a test
# database, the host's first window from there, and its message for a database without
# the schema (naming the installed loader). Inside the test cluster (scripts/test.sh).
set -euo pipefail
build="$1"
known="$2"
prefix=$(mktemp -d)
db="kt_install_$$"
trap 'dropdb --if-exists "$db" >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
fail() { echo "install_layout: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
host="$prefix/bin/kolva-host"
module=$(find "$prefix" -name libkolva_requisicao.so)
loader="$prefix/share/kolva-requisicao/db/load.sh"
[ -n "$module" ] && [ -x "$host" ] && [ -x "$loader" ] || fail "kolva-host, the module or the loader not installed"
[ -f "$prefix/share/kolva-requisicao/db/migrations/BASELINE" ] || fail "migrations/BASELINE not installed"
[ -x "$prefix/share/kolva-requisicao/scripts/demo-db.sh" ] || fail "demo-db.sh not installed"

help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$host" --help 2>&1) ||
    fail "--help without a display: $help"
# Help wraps long lines wherever they reach the margin.
grep -qF "(default:$module)" <<<"$(tr -d '[:space:]' <<<"$help")" || fail "--help does not name the installed module $module: $help"

createdb -T "${KOLVA_TEMPLATE_DB:-kolva_template}" "$db"
status=$(PGDATABASE="$db" "$loader" --status)
grep -qx "schema: version $known" <<<"$status" || fail "the installed loader says: $status"
grep -qx "up to date" <<<"$status" || fail "the installed loader says: $status"

out=$(QT_QPA_PLATFORM=offscreen "$host" --db "dbname=$db" --screenshot "$prefix/list.png" 2>&1) ||
    fail "the installed host on the test database: $out"
[ -s "$prefix/list.png" ] || fail "no screenshot"

set +e
out=$(QT_QPA_PLATFORM=offscreen "$host" --db "dbname=postgres" 2>&1)
code=$?
set -e
[ "$code" = 3 ] || fail "exit code $code on a database without the schema: $out"
grep -qF "kolva-host: the database has no kolva schema; load it with $loader" <<<"$out" ||
    fail "the message does not name the installed loader: $out"
echo "install_layout: ok ($prefix)"
