#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the product, the tests and the benchmarks need.
# Does nothing when they are all present.
set -euo pipefail
packages=(
  cmake ninja-build ccache g++ binutils pkg-config git
  qt6-base-dev qt6-serialport-dev libgl-dev qt6-translations-l10n
  libpq-dev postgresql postgresql-contrib
  socat poppler-utils
  xvfb xauth openbox x11-utils xdotool
  clang-format clang libclang-rt-14-dev
  libbenchmark-dev python3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
