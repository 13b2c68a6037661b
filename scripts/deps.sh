#!/usr/bin/env bash
# Installs what building and testing need, when missing (Debian; run as root or with sudo).
set -euo pipefail
need=()
have() { command -v "$1" >/dev/null 2>&1; }
pkg_missing() { ! dpkg -s "$1" >/dev/null 2>&1; }
have cmake || need+=(cmake)
have ccache || need+=(ccache)
have g++ || need+=(g++)
have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix mingw-w64)
have wine || need+=(wine wine64)
have Xvfb || need+=(xvfb xauth)
have zip || need+=(zip)
have unzip || need+=(unzip)
have 7zz || need+=(7zip)
have bsdtar || need+=(libarchive-tools)
# Peers that make and check the older archive kinds' fixtures in the codec tests.
have compress || need+=(ncompress)
have lzip || need+=(lzip)
have arc || need+=(arc)
have nomarch || need+=(nomarch)
have lha || need+=(lhasa)
have arj || need+=(arj)
have cabextract || need+=(cabextract)
have gcab || need+=(gcab)
have unar || need+=(unar)
have uuencode || need+=(sharutils)
have osslsigncode || need+=(osslsigncode)
have openssl || need+=(openssl)
for p in libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libdeflate-dev libbz2-dev liblzma-dev \
         libzstd-dev zstd xz-utils fonts-wine bc pkg-config python3 python3-venv python3-setuptools \
         python3-pytest; do
  pkg_missing "$p" && need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing: ${need[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
