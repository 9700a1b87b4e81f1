#!/usr/bin/env bash
# Installs the Debian packages the build needs, using sudo when not run as root; further packages
# may be named as arguments (the fuzz build adds clang). Packages already installed are not asked
# for again, so a prepared machine needs no network.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config make
          libgtest-dev libgmock-dev libbenchmark-dev
          libtermkey-dev libchafa-dev libsqlite3-dev
          python3-dbfread groff-base dpkg-dev file
          libglib2.0-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev console-setup-linux "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq "${missing[@]}"
