#!/usr/bin/env bash
# Inside a cluster: load the schema and demo data once into a template database, then
# run every test program; each clones its own database from the template.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export KOLVA_TEMPLATE_DB=kolva_template
export KOLVA_ESTACAO=KOLVATEST
createdb "$KOLVA_TEMPLATE_DB"
PGDATABASE="$KOLVA_TEMPLATE_DB" "$here/db/load.sh" --demo >/dev/null
export PGDATABASE=postgres
cd "${KOLVA_BUILD_DIR:-$here/build}"
ctest --output-on-failure -j2 "$@"
