#!/usr/bin/env bash
# Loads the host database: schema (always), demo data (--demo), scale data
# for benchmarks (--scale E,P,C,R,I). Connection from the usual libpq
# settings: PGHOST, PGPORT, PGDATABASE, PGUSER, PGSERVICE...
# The database is created when it does not exist yet. Safe to run again.
set -euo pipefail

usage() {
    cat <<'USAGE'
usage: db/load.sh [--demo] [--scale EMPRESAS,PRODUTOS,CAIXAS,REQUISICOES,ITENS]

  (no option)   create or update the schema only
  --demo        also load the demo data (station name: $KOLVA_ESTACAO, or the
                host name cut to 15 characters, upper case)
  --scale ARGS  also generate benchmark data, e.g. --scale 2,100000,1000000,100000,3
                (companies, products, boxes, requisitions, items per requisition)

Connection: the standard libpq environment (PGHOST, PGPORT, PGDATABASE,
PGUSER, PGSERVICE, ...). The database is created when missing.
USAGE
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
demo=0
scale=""
while [ $# -gt 0 ]; do
    case "$1" in
        --demo) demo=1 ;;
        --scale) shift; [ $# -gt 0 ] || { usage >&2; exit 2; }; scale="$1" ;;
        --scale=*) scale="${1#--scale=}" ;;
        -h|--help) usage; exit 0 ;;
        *) echo "load.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

PSQL=(psql -X -v ON_ERROR_STOP=1 -q)

# Create the database when the connection says it does not exist.
if ! err=$("${PSQL[@]}" -Atc 'select 1' 2>&1 >/dev/null); then
    if printf '%s' "$err" | grep -q 'does not exist\|não existe'; then
        db="${PGDATABASE:-${PGUSER:-$(id -un)}}"
        echo "load.sh: creating database $db"
        printf 'create database :"db";\n' | PGDATABASE=postgres "${PSQL[@]}" -v db="$db"
    else
        printf '%s\n' "$err" >&2
        exit 1
    fi
fi

"${PSQL[@]}" -f "$here/install.sql"
echo "load.sh: schema ok"

if [ "$demo" = 1 ]; then
    estacao="${KOLVA_ESTACAO:-$(hostname | cut -c1-15 | tr '[:lower:]' '[:upper:]')}"
    "${PSQL[@]}" -v estacao="$estacao" -f "$here/demo.sql"
    echo "load.sh: demo data ok (station $estacao)"
fi

if [ -n "$scale" ]; then
    IFS=', ' read -r -a a <<<"$scale"
    if [ "${#a[@]}" -ne 5 ]; then
        echo "load.sh: --scale needs 5 numbers: EMPRESAS,PRODUTOS,CAIXAS,REQUISICOES,ITENS" >&2
        exit 2
    fi
    for n in "${a[@]}"; do
        [[ "$n" =~ ^[0-9]+$ ]] || { echo "load.sh: --scale: '$n' is not a number" >&2; exit 2; }
    done
    "${PSQL[@]}" -f "$here/scale.sql"
    start=$(date +%s)
    "${PSQL[@]}" -Atc "select kolva_bench.gerar_escala(${a[0]}, ${a[1]}, ${a[2]}, ${a[3]}, ${a[4]})"
    "${PSQL[@]}" -c 'analyze'
    echo "load.sh: scale data ok in $(( $(date +%s) - start )) s"
fi
