#!/usr/bin/env bash
# Builds and runs the whole test suite against a throwaway PostgreSQL cluster.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
# pg_virtualenv creates a temporary cluster (as the postgres user when run as root),
# exports PGHOST/PGPORT/PGUSER/PGPASSWORD for it and removes it afterwards.
exec pg_virtualenv -t -v 15 bash "$here/scripts/test-in-cluster.sh" "$@"
