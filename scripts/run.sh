#!/usr/bin/env bash
# Builds and runs the product. With no database configured (no --db, no PGHOST,
# PGDATABASE, PGSERVICE ...) it uses a private local demo database, created on first use.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
exec "$here/build/host/kolva-host" "$@"
