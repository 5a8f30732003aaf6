#!/usr/bin/env bash
# The product's private demo database: a PostgreSQL cluster of its own, created with
# schema and demo data on first use and started when needed. `demo-db.sh start`
# prints the libpq connection string as its last line; `demo-db.sh stop` stops it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] || { echo "PostgreSQL server binaries not found (apt-get install postgresql)" >&2; exit 1; }
port=${KOLVA_DEMO_PORT:-5437}

if [ "$(id -u)" -eq 0 ]; then
  # PostgreSQL refuses to run as root: the cluster belongs to a system user.
  base=/var/lib/kolva
  owner=kolva-pg
  id "$owner" >/dev/null 2>&1 || useradd --system --home-dir "$base" --shell /usr/sbin/nologin "$owner"
  as_owner() { runuser -u "$owner" -- "$@"; }
else
  base="${XDG_DATA_HOME:-$HOME/.local/share}/kolva"
  owner=$(id -un)
  as_owner() { "$@"; }
fi
data="$base/pgdata"
sock="$base/run"
mkdir -p "$base" "$sock"
[ "$(id -u)" -eq 0 ] && chown "$owner" "$base" "$sock"
chmod 0700 "$sock"

case "${1:-start}" in
  stop)
    as_owner "$bindir/pg_ctl" -D "$data" stop -m fast >/dev/null 2>&1 || true
    exit 0 ;;
  start) ;;
  *) echo "usage: demo-db.sh start|stop" >&2; exit 64 ;;
esac

if [ ! -f "$data/PG_VERSION" ]; then
  echo "Creating the demo database cluster in $data ..." >&2
  # Only the owner can reach the socket directory, so local trust is private.
  as_owner "$bindir/initdb" -D "$data" -U kolva --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
fi
if ! as_owner "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; then
  as_owner "$bindir/pg_ctl" -D "$data" -w -l "$base/postgresql.log" \
    -o "-k $sock -p $port -c listen_addresses=''" start >/dev/null
fi
export PGHOST="$sock" PGPORT="$port" PGUSER=kolva
if ! psql -X -d postgres -tAc "select 1 from pg_database where datname = 'kolva'" | grep -q 1; then
  echo "Loading the schema and demo data ..." >&2
  createdb kolva
  if ! PGDATABASE=kolva "$here/db/load.sh" --demo >&2; then
    dropdb kolva
    echo "loading the demo database failed" >&2
    exit 1
  fi
else
  # Bring an existing demo database up to date; the loader is safe to run again.
  if ! out=$(PGDATABASE=kolva "$here/db/load.sh" 2>&1); then
    printf '%s\n' "$out" >&2
    exit 1
  fi
fi
echo "host=$sock port=$port dbname=kolva user=kolva"
