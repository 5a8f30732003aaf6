#!/usr/bin/env bash
# Inside a cluster: load the schema and demo data once into a template database, then
# run every test program; each clones its own database from the template.
# KOLVA_TEMPLATE_FROM=release: the template's schema is the first release's (its files
# from git history, db/migrations/BASELINE) upgraded by this tree's loader, so the suite
# runs on an upgraded database rather than a new one.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export KOLVA_TEMPLATE_DB=kolva_template
export KOLVA_ESTACAO=KOLVATEST
createdb "$KOLVA_TEMPLATE_DB"
if [ "${KOLVA_TEMPLATE_FROM:-}" = release ]; then
  baseline=$(grep -Ev '^[[:space:]]*(#|$)' "$here/db/migrations/BASELINE" | head -n 1)
  release=$(mktemp -d)
  git -C "$here" cat-file -e "$baseline^{commit}" 2>/dev/null || {
    echo "KOLVA_TEMPLATE_FROM=release: the first release ($baseline) is not in this clone's history" >&2
    exit 1
  }
  git -C "$here" archive "$baseline" db | tar -x -C "$release"
  PGDATABASE="$KOLVA_TEMPLATE_DB" "$release/db/load.sh" >/dev/null
  rm -rf "$release"
  echo "template: the first release's schema (${baseline:0:7}) upgraded by db/load.sh"
fi
PGDATABASE="$KOLVA_TEMPLATE_DB" "$here/db/load.sh" --demo >/dev/null
export PGDATABASE=postgres
cd "${KOLVA_BUILD_DIR:-$here/build}"
ctest --output-on-failure -j2 "$@"
