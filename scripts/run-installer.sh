#!/usr/bin/env bash
# Builds Install.exe and starts it.
#  - On Windows: builds natively and starts it.
#  - On Linux with a display: cross-builds with mingw-w64 and starts it under Wine.
#  - On Linux without a display: runs it under Xvfb, drives the wizard through an English
#    install as a user would, saves a screenshot of every page and prints what was installed.
# Installs mingw-w64, Wine and Xvfb when missing (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

case "$(uname -s)" in
  MINGW*|MSYS*|CYGWIN*)
    cmake -S . -B build-windows-native -DCMAKE_BUILD_TYPE=Release
    cmake --build build-windows-native -j "$jobs" --target Install
    exec build-windows-native/tools/install/Install.exe ;;
esac

bash scripts/deps.sh
# Wine's own fonts draw the window frames' buttons (Marlett) and stand in for Tahoma.
if ! dpkg -s fonts-wine >/dev/null 2>&1; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends fonts-wine \
    >/dev/null 2>&1 || echo "note: fonts-wine could not be installed; window frames may look odd"
fi
build=${NQ_BUILD_DIR:-$root/build-win32}
echo "=== building Install.exe in $build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DNQ_WERROR=OFF \
  >/dev/null
cmake --build "$build" -j "$jobs" --target Install e2e_driver
install_exe=$build/tools/install/Install.exe
echo "built $install_exe ($(stat -c %s "$install_exe") bytes)"

if [ -n "${DISPLAY:-}" ]; then
  export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-nequatra} WINEDEBUG=${WINEDEBUG:--all}
  [ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
  echo "=== starting Install.exe under Wine (WINEPREFIX=$WINEPREFIX)"
  exec wine "$install_exe"
fi

echo "=== no display: running the wizard under Xvfb, driven as a user would"
work=$build/run-installer
shots=$work/screens
rm -rf "$work"
mkdir -p "$work"
NQ_E2E_KEEP=1 bash tests/wine_e2e/run_case.sh english "$install_exe" \
  "$build/tests/wine_e2e/e2e_driver.exe" "$work" "$build/payload-win32/tree/Moltravix 3" "$shots"

prefix=$work/english/prefix
user=$(ls -d "$prefix"/drive_c/users/*/AppData/.. | head -n1)
echo
echo "=== screenshots of every page"
ls -1 "$shots"/*.png
echo
echo "=== installed into C:\\Program Files\\Nequatra\\Moltravix 3"
(cd "$prefix/drive_c/Program Files/Nequatra/Moltravix 3" && find . -type f -printf '  %-28P %10s bytes\n' | sort)
echo
echo "=== shortcuts"
(cd "$user" && find . \( -name '*.lnk' \) -printf '  %P\n' | sort)
echo
echo "=== uninstall entry (HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NQ Moltravix 3)"
awk '/^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\NQ Moltravix 3\]/{on=1; next}
     /^\[/{on=0} on && /^"/' "$prefix/system.reg" | sed 's/^/  /'
echo
echo "=== options file (%APPDATA%\\Nequatra\\NQ Moltravix\\MTOptions.mto)"
tr -d '\r' <"$user/AppData/Roaming/Nequatra/NQ Moltravix/MTOptions.mto" | sed 's/^/  /'
echo
echo "=== folder icon (desktop.ini)"
tr -d '\r' <"$prefix/drive_c/Program Files/Nequatra/Moltravix 3/desktop.ini" | sed 's/^/  /'
echo
echo "The Wine prefix of this run is kept in $prefix"
