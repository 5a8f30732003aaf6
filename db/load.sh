#!/usr/bin/env bash
# Loads the host database: the schema (the first release's on a new database,
# then every migration not yet applied), demo data (--demo), scale data for
# benchmarks (--scale E,P,C,R,I). Connection from the usual libpq settings:
# PGHOST, PGPORT, PGDATABASE, PGUSER, PGSERVICE... The database is created when it
# does not exist yet. Safe to run again: each migration is applied once.
set -euo pipefail

usage() {
    cat <<'USAGE'
usage: db/load.sh [--status] [--demo] [--scale EMPRESAS,PRODUTOS,CAIXAS,REQUISICOES,ITENS]

  (no option)   create the schema, or upgrade it: apply the migrations in
                db/migrations/ that the database has not had yet, each once, in
                one transaction each; then the rights of kolva_user
  --status      show the database's schema version and what is pending; change nothing
  --demo        also load the demo data (station name: $KOLVA_ESTACAO, or the
                host name cut to 15 characters, upper case)
  --scale ARGS  also generate benchmark data, e.g. --scale 2,100000,1000000,100000,3
                (companies, products, boxes, requisitions, items per requisition)

Connection: the standard libpq environment (PGHOST, PGPORT, PGDATABASE,
PGUSER, PGSERVICE, ...). The database is created when missing. A database whose
schema is newer than these files is refused.
USAGE
}

die() {
    echo "load.sh: $*" >&2
    exit 1
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
demo=0
scale=""
status=0
while [ $# -gt 0 ]; do
    case "$1" in
        --demo) demo=1 ;;
        --status) status=1 ;;
        --scale) shift; [ $# -gt 0 ] || { usage >&2; exit 2; }; scale="$1" ;;
        --scale=*) scale="${1#--scale=}" ;;
        -h|--help) usage; exit 0 ;;
        *) echo "load.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

if [ -n "$scale" ]; then
    IFS=', ' read -r -a a <<<"$scale"
    if [ "${#a[@]}" -ne 5 ]; then
        echo "load.sh: --scale needs 5 numbers: EMPRESAS,PRODUTOS,CAIXAS,REQUISICOES,ITENS" >&2
        exit 2
    fi
    for n in "${a[@]}"; do
        [[ "$n" =~ ^[0-9]+$ ]] || { echo "load.sh: --scale: '$n' is not a number" >&2; exit 2; }
    done
fi

PSQL=(psql -X -v ON_ERROR_STOP=1 -q)

# The migrations these files know: db/migrations/NNNN_name.sql, numbered 1, 2, 3...
# without gaps (two branches that both took the next number show up here).
migdir="$here/migrations"
[ -f "$migdir/BASELINE" ] || die "$migdir/BASELINE is missing"
baseline=$(grep -Ev '^[[:space:]]*(#|$)' "$migdir/BASELINE" | head -n 1 | tr -d '[:space:]')
[[ "$baseline" =~ ^[0-9a-f]{40}$ ]] || die "$migdir/BASELINE: no commit hash"
declare -a migration=()
for f in "$migdir"/*; do
    b=$(basename "$f")
    [ "$b" = BASELINE ] && continue
    [[ "$b" =~ ^([0-9]{4})_[a-z0-9_]+\.sql$ ]] ||
        die "db/migrations/$b: not a migration (NNNN_name.sql: four digits, lower-case name)"
    n=$((10#${BASH_REMATCH[1]}))
    [ "$n" -gt 0 ] || die "db/migrations/$b: migrations are numbered from 0001"
    [ -z "${migration[$n]:-}" ] || die "db/migrations: ${migration[$n]} and $b have the same number"
    migration[$n]=$b
done
known=${#migration[@]}
for ((n = 1; n <= known; n++)); do
    [ -n "${migration[$n]:-}" ] || die "db/migrations: no migration numbered $(printf %04d "$n")"
done

# Create the database when the connection says it does not exist.
if ! err=$("${PSQL[@]}" -Atc 'select 1' 2>&1 >/dev/null); then
    if printf '%s' "$err" | grep -q 'does not exist\|não existe'; then
        db="${PGDATABASE:-${PGUSER:-$(id -un)}}"
        [ "$status" = 0 ] || die "database $db does not exist"
        echo "load.sh: creating database $db"
        printf 'create database :"db";\n' | PGDATABASE=postgres "${PSQL[@]}" -v db="$db"
    else
        printf '%s\n' "$err" >&2
        exit 1
    fi
fi

# Where the database stands: versioned (kolva.schema_versao), loaded before versions
# were kept (taken as the first release: its loader was safe to run again, so the
# first release's files bring it there), or empty.
IFS='|' read -r versioned loaded < <("${PSQL[@]}" -Atc \
    "select to_regclass('kolva.schema_versao') is not null, to_regclass('kolva.kolva_session') is not null")
current=-1
if [ "$versioned" = t ]; then
    current=$("${PSQL[@]}" -Atc 'select max(versao) from kolva.schema_versao')
    [[ "$current" =~ ^[0-9]+$ ]] || die "kolva.schema_versao holds no version"
fi

# A newer schema is never loaded over: these files would put back routines,
# views and rights the newer release has changed.
if [ "$current" -gt "$known" ]; then
    newest=$("${PSQL[@]}" -Atc "select nome || ', applied ' || to_char(aplicada_em, 'YYYY-MM-DD HH24:MI')
                                  from kolva.schema_versao where versao = $current")
    if [ "$status" = 1 ]; then
        echo "schema: version $current ($newest)"
        echo "these files: version $known (first release $baseline)"
        echo "newer than these files: they will not load it"
        exit 0
    fi
    die "refusing to load: the database schema is at version $current ($newest), newer than these files know ($known); use the loader of the release that upgraded it"
fi

# What was applied must be what these files say: a migration changed after it ran
# would leave this database different from a new one.
if [ "$current" -ge 0 ]; then
    while IFS='|' read -r v nome sha; do
        if [ "$v" = 0 ]; then
            [ "$nome" = "primeira versão $baseline" ] ||
                die "the database's first release is '$nome', these files' is $baseline"
            continue
        fi
        file="${migration[$v]}"
        [ "$nome" = "$file" ] || die "version $v was applied as $nome, these files have $file"
        [ "$sha" = "$(sha256sum "$migdir/$file" | cut -d' ' -f1)" ] ||
            die "db/migrations/$file changed after it was applied to this database; put it back as it was and make the change a new migration"
    done < <("${PSQL[@]}" -Atc 'select versao, nome, coalesce(sha256, $$$$) from kolva.schema_versao order by versao')
fi

pending=()
for ((n = current < 0 ? 1 : current + 1; n <= known; n++)); do
    pending+=("${migration[$n]}")
done

if [ "$status" = 1 ]; then
    case "$current/$loaded" in
        -1/t) echo "schema: the first release, loaded before the schema carried its version" ;;
        -1/*) echo "schema: none" ;;
        *) echo "schema: version $current" ;;
    esac
    echo "these files: version $known (first release $baseline)"
    if [ ${#pending[@]} -eq 0 ] && [ "$current" -ge 0 ]; then
        echo "up to date"
    else
        case "$current/$loaded" in
            -1/t) echo "pending: recording it as the first release (version 0)" ;;
            -1/*) echo "pending: the first release's schema (install.sql)" ;;
        esac
        for m in "${pending[@]}"; do echo "pending: $m"; done
    fi
    exit 0
fi

# Each migration runs inside the loader's transaction, so it must not end it; and it
# adds to the schema: a statement that drops, empties, rewrites or retypes stored rows
# (outside routine and DO bodies, which are not looked into) is allowed only in a
# migration that says why on a line "-- changes stored data: why". A heuristic that
# catches the plain cases; tests/upgrade checks every table's rows on real data.
lint() {
    perl -0777 -ne '
        s/--[^\n]*//g;
        s/\$(\w*)\$.*?\$\1\$/ /gs;
        print "transaction\n"
            if /(^|;)\s*(begin|commit|rollback|abort|end)(\s+(work|transaction))?\s*;|\bstart\s+transaction\b|\bconcurrently\b/is;
        print "data\n"
            if /\bdrop\s+(table|schema|column|sequence)\b|\btruncate\b|\bdrop\b[^;]*\bcascade\b
               |\balter\s+table\b[^;]*\bdrop\s+(?!constraint\b|default\b|not\s+null\b|expression\b|identity\b)\w+
               |\balter\s+column\s+\S+\s+(set\s+data\s+)?type\b|\bupdate\s+\S+\s+set\b|\bdelete\s+from\b/isx;
    ' "$1"
}
for m in "${pending[@]}"; do
    found=$(lint "$migdir/$m")
    case "$found" in *transaction*)
        die "db/migrations/$m controls the transaction (begin, commit, rollback, concurrently); the loader runs each migration in one transaction of its own" ;;
    esac
    case "$found" in *data*)
        grep -Eq '^-- changes stored data: [^[:space:]]' "$migdir/$m" ||
            die "db/migrations/$m changes stored data (drops, empties, rewrites or retypes it) without saying so; if that is meant, say why on a line '-- changes stored data: why'" ;;
    esac
done

if [ "$current" -lt 0 ]; then
    # The first release's schema and the version record, all or nothing.
    "${PSQL[@]}" -1 -v baseline="$baseline" -f "$here/install.sql" -f "$here/schema_versao.sql"
    if [ "$loaded" = t ]; then
        echo "load.sh: schema loaded before versions were kept, recorded as the first release (version 0)"
    else
        echo "load.sh: first release's schema created (version 0)"
    fi
    current=0
fi

for m in "${pending[@]}"; do
    v=$((10#${m%%_*}))
    sha=$(sha256sum "$migdir/$m" | cut -d' ' -f1)
    # One transaction: the version row is taken first (a second loader running at the
    # same time waits, then finds it applied), the migration, its record.
    {
        printf 'set client_min_messages = warning;\n'
        printf 'begin;\n'
        printf 'lock table kolva.schema_versao in exclusive mode;\n'
        printf 'do $$ begin if (select max(versao) from kolva.schema_versao) <> %d then\n' $((v - 1))
        printf "  raise exception 'load.sh: another load changed the schema meanwhile; run it again'; end if; end \$\$;\n"
        printf '\\i %s\n' "'$migdir/$m'"
        printf "insert into kolva.schema_versao (versao, nome, sha256) values (%d, '%s', '%s');\n" "$v" "$m" "$sha"
        printf 'commit;\n'
    } | "${PSQL[@]}" || die "migration $m failed and was rolled back; the schema stays at version $current"
    echo "load.sh: migration $m applied (version $v)"
    current=$v
done

"${PSQL[@]}" -f "$here/every-load.sql"
echo "load.sh: schema ok (version $current)"

if [ "$demo" = 1 ]; then
    estacao="${KOLVA_ESTACAO:-$(hostname | cut -c1-15 | tr '[:lower:]' '[:upper:]')}"
    "${PSQL[@]}" -v estacao="$estacao" -f "$here/demo.sql"
    echo "load.sh: demo data ok (station $estacao)"
fi

if [ -n "$scale" ]; then
    "${PSQL[@]}" -f "$here/scale.sql"
    start=$(date +%s)
    "${PSQL[@]}" -Atc "select kolva_bench.gerar_escala(${a[0]}, ${a[1]}, ${a[2]}, ${a[3]}, ${a[4]})"
    "${PSQL[@]}" -c 'analyze'
    echo "load.sh: scale data ok in $(( $(date +%s) - start )) s"
fi
