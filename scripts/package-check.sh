#!/usr/bin/env bash
# Builds the Debian package from build/ (scripts/build.sh; cpack strips the binaries),
# checks that its dependencies cover every library and Qt plugin the binaries need,
# installs it on this machine with apt and runs the installed program: --help, and the
# requisition list shot offscreen and on an X display (Xvfb) against a throwaway
# database loaded by the installed loader, logged in as a station. As root or with sudo.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$here/build"
rm -f kolva-requisicao_*.deb
cpack -G DEB >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls kolva-requisicao_*.deb)
echo "package-check: built $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends

# Every NEEDED library of the packaged binaries, and the plugins Qt loads for the xcb
# and offscreen platforms and for printing, belong to a package the .deb depends on.
depends=" $(dpkg-deb -f "$deb" Depends | sed -E 's/\([^)]*\)//g; s/[|,]/ /g') "
dpkg-deb -x "$deb" "$work/root"
owner() { dpkg -S "*$1" 2>/dev/null | grep -v '^diversion' | head -n 1 | cut -d: -f1; }
multiarch=$(gcc -print-multiarch)
needs=()
while read -r lib; do
    needs+=("$multiarch/$lib")
done < <(find "$work/root" -type f \( -name 'kolva-host' -o -name '*.so' \) -exec objdump -p {} + |
    awk '$1 == "NEEDED" { print $2 }' | sort -u)
needs+=(qt6/plugins/platforms/libqxcb.so qt6/plugins/platforms/libqoffscreen.so
        qt6/plugins/printsupport/libcupsprintersupport.so)
for n in "${needs[@]}"; do
    p=$(owner "$n")
    [ -n "$p" ] || { echo "package-check: no installed package has $n" >&2; exit 1; }
    case "$depends" in
        *" $p "*) ;;
        *) echo "package-check: $n comes from $p, which the package does not depend on" >&2; exit 1 ;;
    esac
done
echo "package-check: the dependencies cover ${#needs[@]} libraries and plugins"

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get install -y -qq --reinstall -o DPkg::Lock::Timeout=600 "$PWD/$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; exit 1; }
module=$(dpkg -L kolva-requisicao | grep '/libkolva_requisicao\.so$')
loader=$(dpkg -L kolva-requisicao | grep '/db/load\.sh$')
host=$(command -v kolva-host)
echo "package-check: installed $host, $module, $loader"
[ "$host" = /usr/bin/kolva-host ] || { echo "package-check: kolva-host is $host, not the package's" >&2; exit 1; }

# --help needs no display, and names the installed module as the one it loads.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM kolva-host --help)
# Help wraps long lines wherever they reach the margin.
grep -qF "(default:$module)" <<<"$(tr -d '[:space:]' <<<"$help")" ||
    { printf '%s\n' "$help"; echo "package-check: --help does not name $module" >&2; exit 1; }

# The installed loader and program on a throwaway cluster (pg_virtualenv), the program
# logged in as the demo's station user kolva_demo.
cat >"$work/run.sh" <<'RUN'
set -euo pipefail
work="$1"
loader="$2"
KOLVA_ESTACAO=PACOTE PGDATABASE=kolva "$loader" --demo
PGDATABASE=kolva "$loader" --status | grep -qx 'up to date'
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
PGDATABASE=kolva psql -X -q -v ON_ERROR_STOP=1 -v pw="$password" <<<"alter role kolva_demo password :'pw';"
station="host=$PGHOST port=$PGPORT dbname=kolva user=kolva_demo"
shoot() { # name, then how the program runs
    local name="$1"
    shift
    PGPASSWORD="$password" "$@" kolva-host --db "$station" --screenshot "$work/$name.png" 2>"$work/$name.log" ||
        { cat "$work/$name.log"; echo "package-check: the $name run failed" >&2; exit 1; }
    # A shot of the list: a PNG of a window's size with text in it (an empty grab
    # compresses to a few kilobytes).
    python3 - "$work/$name.png" <<'PY'
import struct, sys, os
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
w, h = struct.unpack('>II', data[16:24])
assert w >= 400 and h >= 300, f'{w}x{h}'
assert os.path.getsize(sys.argv[1]) > 20000, 'nothing drawn'
print(f'package-check: {os.path.basename(sys.argv[1])} {w}x{h}')
PY
}
shoot offscreen env QT_QPA_PLATFORM=offscreen
shoot xcb env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1600x1000x24"
RUN
pg_virtualenv -t -v 15 bash "$work/run.sh" "$work" "$loader"
echo "package-check: ok"
