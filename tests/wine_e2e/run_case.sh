#!/usr/bin/env bash
# One end-to-end run of Install.exe under Wine, in a fresh Wine prefix: the driver works the
# installer's windows following tests/wine_e2e/cases/<steps>.txt, then this script checks from
# outside what the run left in the prefix (files, registry, options file, folder icon).
#
#   run_case.sh CASE INSTALL_EXE DRIVER_EXE WORK_DIR PAYLOAD_TREE [SHOTS_DIR]
#
# Without a display it runs itself under Xvfb. With NQ_E2E_KEEP=1 the run's prefix is kept in
# WORK_DIR/CASE/prefix for a look at what was installed.
set -euo pipefail
case_name=$1 install_exe=$2 driver_exe=$3 work=$4 payload=$5 shots=${6:-}
here=$(cd "$(dirname "$0")" && pwd)

# The scaled wizard (1332 x 888 at 192 dpi) needs a larger screen, in an X server of its own,
# which also keeps it clear of the desktop icons the install makes.
screen=1024x768
case $case_name in dpi144|dpi192) screen=1600x1200 ;; esac
if [ -z "${DISPLAY:-}" ] || { [ "$screen" != 1024x768 ] && [ "${NQ_E2E_SCREEN:-}" != "$screen" ]; }; then
  NQ_E2E_SCREEN=$screen exec xvfb-run -a -s "-screen 0 ${screen}x24" bash "$0" "$@"
fi
export WINEDEBUG=-all
mkdir -p "$work"

# ---- A template prefix, made once per build and copied for every run ------------------------
template=$work/template
make_template() {
  rm -rf "$template"
  mkdir -p "$template/home"
  HOME=$template/home WINEPREFIX=$template/prefix timeout 180 wineboot -i >/dev/null 2>&1 || true
  # A virtual desktop: Wine draws the window frames itself, so screenshots show the captions.
  HOME=$template/home WINEPREFIX=$template/prefix wine reg add 'HKCU\Software\Wine\Explorer' \
    /v Desktop /d Default /f >/dev/null 2>&1
  HOME=$template/home WINEPREFIX=$template/prefix wine reg add \
    'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  HOME=$template/home WINEPREFIX=$template/prefix timeout 60 wineserver -w || true
  # The user's folders must stay inside the prefix, not lead to the home folder.
  for link in "$template"/prefix/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link"; mkdir "$link"; fi
  done
  [ -f "$template/prefix/system.reg" ] && touch "$template/.ready"
}
(
  flock 9
  [ -f "$template/.ready" ] || make_template
) 9>"$work/template.lock"
[ -f "$template/.ready" ] || { echo "could not make a Wine prefix"; exit 1; }

# ---- A small drive T: (a tmpfs of its own), for the cases of a full target drive -----------
small_drive=$work/$case_name.drive
case $case_name in
  full_drive|drive_fills)
    mkdir -p "$small_drive"
    if ! mount -t tmpfs -o size=1m nq-e2e "$small_drive" 2>/dev/null; then
      echo "$case_name: skipped: no tmpfs can be mounted here (that needs root)"
      exit 77
    fi
    umount "$small_drive"
    trap 'umount "$small_drive" 2>/dev/null || true' EXIT ;;
esac
mount_small_drive() {  # mount_small_drive SIZE: an empty drive T: of that size
  umount "$small_drive" 2>/dev/null || true
  mount -t tmpfs -o "size=$1" nq-e2e "$small_drive" && ln -sfn "$small_drive" "$prefix/dosdevices/t:"
}
# Every file and folder below DIR, each file with its SHA-256.
tree_digests() {
  (cd "$1" && find . -mindepth 1 | sort | while read -r f; do
    if [ -f "$f" ]; then echo "$(sha256sum <"$f" | cut -c1-64) $f"; else echo "folder $f"; fi
  done)
}

# ---- One attempt: a fresh prefix, the driver, the checks ------------------------------------
run=$work/$case_name
prefix=$run/prefix
fail() { echo "CHECK FAILED ($case_name): $*"; return 1; }

wine_in_run() { HOME=$run/home WINEPREFIX=$prefix "$@"; }

drive() {  # drive STEPS_FILE
  cp "$here/cases/$1.txt" "$prefix/drive_c/Setup/steps.txt"
  local shot_arg=()
  [ -n "$shots" ] && shot_arg=('C:\Setup\shots')
  (cd "$prefix/drive_c/Setup" &&
    wine_in_run timeout 300 wine 'C:\Setup\e2e_driver.exe' 'C:\Setup\steps.txt' "${shot_arg[@]}")
}

user_dir() { ls -d "$prefix"/drive_c/users/*/AppData/.. 2>/dev/null | head -n1; }

# The uninstall entry's section of the registry file (the prefix's own by default), one value a
# line.
uninstall_section() {
  awk '/^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\NQ Moltravix 3\]/{on=1; next}
       /^\[/{on=0} on' "${1:-$prefix/system.reg}"
}

check_installed() {  # check_installed WINDOWS_DEST UNIX_DEST LANG
  local win=$1 dest=$2 lang=$3 rel
  [ -d "$dest" ] || fail "no product folder $dest" || return 1
  (cd "$payload" && find . -type f) | while read -r rel; do
    cmp -s "$payload/$rel" "$dest/$rel" || { fail "product file $rel differs or is missing"; exit 1; }
  done || return 1
  local section; section=$(uninstall_section)
  grep -qF '"DisplayName"="NQ Moltravix v3.0"' <<<"$section" || fail "DisplayName" || return 1
  grep -qF "\"DisplayIcon\"=\"${win//\\/\\\\}Moltravix3.exe\"" <<<"$section" ||
    fail "DisplayIcon: $section" || return 1
  grep -F '"UninstallString"=' <<<"$section" | grep -qF "${win//\\/\\\\}Uninstall.exe" ||
    fail "UninstallString: $section" || return 1
  local home; home=$(user_dir)
  local options="$home/AppData/Roaming/Nequatra/NQ Moltravix/MTOptions.mto"
  [ -f "$options" ] || fail "no options file" || return 1
  tr -d '\r' <"$options" | grep -qx '\[Options\]' || fail "options section" || return 1
  tr -d '\r' <"$options" | grep -qx "Lang=$lang" || fail "Lang=$lang" || return 1
  [ -d "$home/AppData/Roaming/Nequatra/NQ Moltravix/Icons" ] || fail "no Icons folder" || return 1
  grep -qF 'MTIcons.dll' "$dest/desktop.ini" || fail "desktop.ini names no MTIcons.dll" || return 1
  # (Under Wine, which keeps no access lists, the racing process of swap_payload can put a file
  # of its own into the private folder once the installer is done with it.)
  [ "$case_name" = swap_payload ] ||
    [ -z "$(find "$home/Temp" "$home/AppData/Local/Temp" -path '*NQ Setup*' -name 'Setup files.zip' 2>/dev/null)" ] ||
    fail "temporary archive left" || return 1
}

# Beside the Parts' values, what Programs and Features shows.
check_uninstall_details() {  # check_uninstall_details WINDOWS_DEST
  local win=${1//\\/\\\\} section; section=$(uninstall_section)
  local want
  for want in '"DisplayVersion"="3.0.0.0"' '"Publisher"="Nequatra team"' \
              "\"InstallLocation\"=\"$win\"" \
              "\"QuietUninstallString\"=\"\\\"${win}Uninstall.exe\\\" /S\"" \
              '"NoModify"=dword:00000001' '"NoRepair"=dword:00000001'; do
    grep -qF "$want" <<<"$section" || fail "uninstall entry lacks $want: $section" || return 1
  done
  grep -qE '^"EstimatedSize"=dword:0*[1-9a-f]' <<<"$section" || fail "EstimatedSize" || return 1
}

# The install log (UTF-8, CR LF) holds every step and never the payload's password.
check_log() {  # check_log LOG WINDOWS_DEST LANG
  local log=$1 win=$2 lang=$3 text
  [ -f "$log" ] || fail "no log $log" || return 1
  text=$(tr -d '\r' <"$log")
  local size; size=$(stat -c %s "$payload/Moltravix3.exe")
  local want
  for want in 'Admission: Windows version' "Folder: $win" \
              "File: ${win}Moltravix3.exe ($size bytes)" "Link: " \
              'Registry value: HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\NQ Moltravix 3 QuietUninstallString = ' \
              "MTOptions.mto [Options] Lang=$lang" "Install record: ${win}Uninstall.lst" \
              'Install complete' 'Exit code: 0'; do
    grep -qF -- "$want" <<<"$text" || fail "the log lacks \"$want\"" || return 1
  done
  if [ -n "${NQ_E2E_PASSWORD_FILE:-}" ] && grep -qF -f "$NQ_E2E_PASSWORD_FILE" "$log"; then
    fail "the log shows the payload's password"; return 1
  fi
}

# The product's files are the payload's, byte for byte.
check_product_files() {  # check_product_files UNIX_DEST
  local rel
  (cd "$payload" && find . -type f) | while read -r rel; do
    cmp -s "$payload/$rel" "$1/$rel" || { fail "product file $rel differs or is missing"; exit 1; }
  done
}

# A new Wine session is Wine's restart: its first program runs wineboot, which carries out what
# was left for the next start (PendingFileRenameOperations) as Windows would.
restart_wine() {
  wine_in_run wine cmd /c exit >/dev/null 2>&1; wine_in_run wineserver -w
}

check_nothing_installed() {
  [ ! -e "$prefix/drive_c/Program Files/Nequatra" ] || fail "product folder made" || return 1
  [ -z "$(uninstall_section)" ] || fail "uninstall entry made" || return 1
  local home; home=$(user_dir)
  [ ! -e "$home/AppData/Roaming/Nequatra" ] || fail "per-user folders made" || return 1
}

attempt() {
  rm -rf "$run"
  mkdir -p "$run/home"
  cp -a "$template/prefix" "$prefix"
  mkdir -p "$prefix/drive_c/Setup/shots"
  cp "$install_exe" "$prefix/drive_c/Setup/Install.exe"
  cp "$driver_exe" "$prefix/drive_c/Setup/e2e_driver.exe"
  local dest_win='C:\Program Files\Nequatra\Moltravix 3\'
  local dest="$prefix/drive_c/Program Files/Nequatra/Moltravix 3"
  local status=0
  case $case_name in
    english) drive english && wine_in_run wineserver -w && check_installed "$dest_win" "$dest" 1 ;;
    russian) drive russian && wine_in_run wineserver -w && check_installed "$dest_win" "$dest" 0 ;;
    second_install)
      drive english && drive install_again && wine_in_run wineserver -w &&
        check_installed "$dest_win" "$dest" 1 ;;
    cancel_language|cancel_welcome|cancel_license|cancel_folder|close_animation)
      drive "$case_name" && wine_in_run wineserver -w && check_nothing_installed ;;
    browse)
      drive browse && wine_in_run wineserver -w &&
        check_installed 'C:\Apps\Moltravix 3\' "$prefix/drive_c/Apps/Moltravix 3" 1 &&
        { [ ! -e "$prefix/drive_c/Program Files/Nequatra" ] || fail "default folder used"; } ;;
    no_shortcuts)
      drive no_shortcuts && wine_in_run wineserver -w && check_installed "$dest_win" "$dest" 1 ;;
    windows2000)
      wine_in_run wine reg add 'HKCU\Software\Wine' /v Version /d win2k /f >/dev/null 2>&1 &&
        drive windows2000 && wine_in_run wineserver -w && check_nothing_installed ;;
    end_tools)
      # Running copies of the product family's tools (the sample Help program under their
      # names) in the product's folder are ended at start, before the language window appears.
      mkdir -p "$dest" &&
        cp "$payload/Help.exe" "$dest/NQ_Fendra.exe" &&
        cp "$payload/Help.exe" "$dest/fendra_editor.EXE" &&
        cp "$payload/Help.exe" "$dest/Fendra_Converter.exe" &&
        cp "$payload/Help.exe" "$dest/XNQ_Fendra.exe" &&
        cp "$payload/Help.exe" "$prefix/drive_c/Setup/NQ_Fendra.exe" &&
        drive end_tools && wine_in_run wineserver -w ;;
    swap_payload)
      # Planted at the names the installer once used: a read-only file, and a link to a file of
      # the user's that must not be written through.
      local temp; temp="$(user_dir)/Temp"
      mkdir -p "$temp" "$prefix/drive_c/victim" && echo precious >"$prefix/drive_c/victim/precious.txt" &&
        echo planted >"$temp/Setup files.zip" && chmod a-w "$temp/Setup files.zip" &&
        ln -s "$prefix/drive_c/victim/precious.txt" "$temp/NQ Moltravix 3 cleanup.exe" &&
        [ -e "$temp/NQ Moltravix 3 cleanup.exe" ] &&
        drive swap_payload && wine_in_run wineserver -w &&
        check_installed "$dest_win" "$dest" 1 &&
        { [ "$(cat "$prefix/drive_c/victim/precious.txt")" = precious ] || fail "written through the link"; } &&
        { [ "$(cat "$temp/Setup files.zip")" = planted ] || fail "the planted file was changed"; } ;;
    swap_cleanup)
      drive swap_cleanup && wine_in_run wineserver -w &&
        { [ -z "$(uninstall_section)" ] || fail "uninstall entry left"; } ;;
    planted_record)
      mkdir -p "$dest" "$prefix/drive_c/victim" && echo precious >"$prefix/drive_c/victim/precious.txt" &&
        printf 'NQ Moltravix 3 install record 1\r\nD C:\\victim\r\nF C:\\victim\\precious.txt\r\n' \
          >"$dest/Uninstall.lst" &&
        drive planted_record && wine_in_run wineserver -w &&
        { grep -qF 'Ignored: an install record that the uninstall entry does not vouch for' \
            "$prefix/drive_c/Setup/install.log" || fail "the log does not report the planted record"; } &&
        { ! grep -qF 'Installing over an earlier copy' "$prefix/drive_c/Setup/install.log" ||
          fail "the planted record was adopted"; } &&
        { [ -z "$(uninstall_section)" ] || fail "uninstall entry left"; } ;;
    locked_file|read_only_file)
      # The earlier copy, told apart from the new one by a changed file, must come out of the
      # failed upgrade as it went in.
      drive cli_install_quietly && wine_in_run wineserver -w &&
        printf 'the earlier copy\r\n' >>"$dest/ReadMe.txt" &&
        printf 'earlier' >>"$dest/Help.exe" &&
        cp -a "$dest" "$run/earlier" && cp "$prefix/system.reg" "$run/earlier.reg" &&
        { [ "$case_name" != read_only_file ] || chmod a-w "$dest/Skins/Default.skin"; } &&
        drive "$case_name" && wine_in_run wineserver -w &&
        { diff -r "$run/earlier" "$dest" >/dev/null || fail "the earlier copy changed: $(diff -rq "$run/earlier" "$dest")"; } &&
        { grep -qF 'Undone: earlier file' "$prefix/drive_c/Setup/again.log" ||
          fail "nothing was undone: $(cat "$prefix/drive_c/Setup/again.log")"; } &&
        { [ "$(uninstall_section | grep -v "^#")" = "$(uninstall_section "$run/earlier.reg" | grep -v "^#")" ] ||
          fail "the uninstall entry changed"; } &&
        { [ "$(tree_digests "$dest")" = "$(tree_digests "$run/earlier")" ] ||
          fail "the earlier copy's files differ by digest"; } &&
        drive uninstall_earlier && wine_in_run wineserver -w &&
        { [ -z "$(uninstall_section)" ] || fail "the earlier copy's uninstaller left its entry"; } ;;
    full_drive)
      # A 2 MB drive for a product of about 4 MB.
      mount_small_drive 2m && drive full_drive && wine_in_run wineserver -w &&
        { [ -z "$(find "$small_drive" -mindepth 1)" ] ||
          fail "left on the drive: $(cd "$small_drive" && find . -mindepth 1)"; } &&
        check_nothing_installed &&
        { grep -qF 'There is not enough free disk space' "$prefix/drive_c/Setup/install.log" &&
          grep -qF 'MB needed' "$prefix/drive_c/Setup/install.log" ||
          fail "the log does not tell of the free-space check: $(cat "$prefix/drive_c/Setup/install.log")"; } &&
        { ! grep -qF 'Extracted: ' "$prefix/drive_c/Setup/install.log" || fail "files were copied before the check"; } ;;
    drive_fills)
      # The earlier copy takes most of a 6 MB drive. Then the installer is shown 64 MB more free
      # space than there is, so that its check passes and the drive fills up during the copy, as
      # if another program had filled it in between.
      local roomy=$work/roomy_drive.so log="$prefix/drive_c/Setup/again.log"
      cc -shared -fPIC -O2 -o "$roomy" "$here/roomy/roomy_drive.c" -ldl &&
        mount_small_drive 6m && drive drive_first && wine_in_run wineserver -w &&
        tree_digests "$small_drive" >"$run/earlier.digests" && cp "$prefix/system.reg" "$run/earlier.reg" &&
        LD_PRELOAD=$roomy NQ_ROOMY_DEV=$(stat -c %d "$small_drive") drive drive_fills &&
        wine_in_run wineserver -w &&
        { [ "$(tree_digests "$small_drive")" = "$(cat "$run/earlier.digests")" ] ||
          fail "the drive is not as the earlier copy left it: $(tree_digests "$small_drive" | diff "$run/earlier.digests" - )"; } &&
        { [ "$(uninstall_section | grep -v "^#")" = "$(uninstall_section "$run/earlier.reg" | grep -v "^#")" ] ||
          fail "the uninstall entry changed"; } &&
        { ! grep -qF 'MB needed' "$log" && grep -qF 'Staging folder: ' "$log" ||
          fail "the drive did not fill during the copy: $(cat "$log")"; } &&
        { grep -qiE 'disk full|not enough disk space' "$log" && grep -qF 'Undoing this run' "$log" ||
          fail "the log does not tell of the full drive and the undo: $(cat "$log")"; } &&
        drive drive_uninstall && wine_in_run wineserver -w &&
        { [ -z "$(find "$small_drive" -mindepth 1)" ] ||
          fail "the uninstall left on the drive: $(cd "$small_drive" && find . -mindepth 1)"; } &&
        { [ -z "$(uninstall_section)" ] || fail "the uninstall left its entry"; } ;;
    close_applications)
      drive cli_install_quietly && wine_in_run wineserver -w &&
        mkdir -p "$prefix/drive_c/Other" && cp "$payload/Moltravix3.exe" "$prefix/drive_c/Other/" &&
        printf 'the earlier copy\r\n' >>"$dest/ReadMe.txt" &&
        drive close_applications && wine_in_run wineserver -w && check_product_files "$dest" &&
        { grep -qF 'Ended: Moltravix3.exe' "$prefix/drive_c/Setup/again.log" ||
          fail "the log does not tell of the program ended: $(cat "$prefix/drive_c/Setup/again.log")"; } ;;
    no_close_applications)
      drive cli_install_quietly && wine_in_run wineserver -w &&
        mkdir -p "$prefix/drive_c/Other" && cp "$payload/Moltravix3.exe" "$prefix/drive_c/Other/" &&
        printf 'the earlier copy\r\n' >>"$dest/ReadMe.txt" &&
        tree_digests "$dest" >"$run/earlier.digests" && cp "$prefix/system.reg" "$run/earlier.reg" &&
        drive no_close_applications && wine_in_run wineserver -w &&
        { [ "$(tree_digests "$dest")" = "$(cat "$run/earlier.digests")" ] ||
          fail "the earlier copy changed: $(tree_digests "$dest" | diff "$run/earlier.digests" -)"; } &&
        { [ "$(uninstall_section | grep -v "^#")" = "$(uninstall_section "$run/earlier.reg" | grep -v "^#")" ] ||
          fail "the uninstall entry changed"; } &&
        { grep -qF 'files to replace are in use by: Moltravix3.exe' "$prefix/drive_c/Setup/again.log" &&
          ! grep -qF 'Ended: ' "$prefix/drive_c/Setup/again.log" ||
          fail "the log does not tell of the program left running: $(cat "$prefix/drive_c/Setup/again.log")"; } ;;
    uninstall_in_use)
      drive cli_install_quietly && wine_in_run wineserver -w &&
        drive uninstall_in_use && wine_in_run wineserver -w &&
        { [ -z "$(uninstall_section)" ] || fail "uninstall entry left"; } &&
        { [ -f "$dest/Moltravix3.exe" ] || fail "the running program was deleted"; } &&
        restart_wine &&
        { [ ! -e "$prefix/drive_c/Program Files/Nequatra" ] ||
          fail "after the restart, left: $(cd "$prefix/drive_c/Program Files/Nequatra" && find .)"; } ;;
    restart_needed)
      drive cli_install_quietly && wine_in_run wineserver -w &&
        drive restart_needed && wine_in_run wineserver -w && check_product_files "$dest" &&
        { grep -qF 'Removed at restart: ' "$prefix/drive_c/Setup/again.log" &&
          grep -qF 'Exit code: 3010' "$prefix/drive_c/Setup/again.log" ||
          fail "the log does not tell of the restart: $(cat "$prefix/drive_c/Setup/again.log")"; } &&
        { [ -n "$(find "$prefix/drive_c/Program Files/Nequatra" -path '*~aside*' -type f)" ] ||
          fail "the earlier library did not wait for the restart"; } &&
        restart_wine &&
        { [ "$(cd "$prefix/drive_c/Program Files/Nequatra" && ls)" = "Moltravix 3" ] ||
          fail "after the restart, left: $(cd "$prefix/drive_c/Program Files/Nequatra" && find .)"; } ;;
    damaged_payload)
      # One byte of the payload archive, inside Install.exe, altered after the build.
      python3 - "$payload/../../Setup files.zip" "$prefix/drive_c/Setup/Install.exe" <<'PY' &&
import sys
zip_bytes = open(sys.argv[1], 'rb').read()
exe = bytearray(open(sys.argv[2], 'rb').read())
probe = zip_bytes[len(zip_bytes) // 2: len(zip_bytes) // 2 + 64]
at = exe.find(probe)
if at < 0:
    sys.exit('the payload is not stored plainly in Install.exe')
exe[at + 32] ^= 0x01
open(sys.argv[2], 'wb').write(exe)
PY
        drive damaged_payload && wine_in_run wineserver -w && check_nothing_installed &&
        { grep -qF 'The installer is damaged: download it again' "$prefix/drive_c/Setup/install.log" ||
          fail "the log does not say the installer is damaged"; } ;;
    cancel_copy)
      drive cancel_copy && wine_in_run wineserver -w && check_nothing_installed &&
        { grep -qF 'Undoing this run' "$prefix/drive_c/Setup/install.log" ||
          fail "nothing was undone: $(cat "$prefix/drive_c/Setup/install.log")"; } ;;
    description)
      # The shell opens the description in Notepad, which stays open: end it rather than wait.
      drive description && { wine_in_run timeout 20 wineserver -k >/dev/null 2>&1 || true; } &&
        { cmp -s "$here/../../resources/Description.txt" "$prefix/drive_c/Setup/Description.txt" ||
          fail "Description.txt next to Install.exe differs or is missing"; } ;;
    uninstall)
      drive english && drive uninstall && wine_in_run wineserver -w &&
        { [ -z "$(uninstall_section)" ] || fail "uninstall entry left"; } &&
        { [ ! -e "$prefix/drive_c/Program Files/Nequatra" ] || fail "product folders left"; } ;;
    cli_silent)
      drive cli_silent && wine_in_run wineserver -w &&
        check_installed 'C:\Apps\Moltravix 3\' "$prefix/drive_c/Apps/Moltravix 3" 1 &&
        check_uninstall_details 'C:\Apps\Moltravix 3\' &&
        check_log "$prefix/drive_c/Setup/install.log" 'C:\Apps\Moltravix 3\' 1 &&
        { [ ! -e "$prefix/drive_c/Program Files/Nequatra" ] || fail "default folder used"; } ;;
    cli_verysilent)
      drive cli_verysilent && wine_in_run wineserver -w && check_installed "$dest_win" "$dest" 0 &&
        check_uninstall_details "$dest_win" ;;
    cli_lang)
      drive cli_lang && wine_in_run wineserver -w &&
        check_installed 'C:\Apps\Moltravix 3\' "$prefix/drive_c/Apps/Moltravix 3" 0 ;;
    cli_bad_option)
      drive cli_bad_option && wine_in_run wineserver -w && check_nothing_installed ;;
    cli_uninstall)
      drive cli_install_quietly && wine_in_run wineserver -w &&
        echo mine >"$dest/My notes.txt" && mkdir -p "$dest/Data" && echo mine >"$dest/Data/mine.dat" &&
        drive cli_uninstall && wine_in_run wineserver -w &&
        { [ -z "$(uninstall_section)" ] || fail "uninstall entry left"; } &&
        { [ "$(cd "$dest" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./Data ./Data/mine.dat ./My notes.txt " ] ||
          fail "the product folder holds more than the user's files: $(cd "$dest" && find .)"; } ;;
    cli_install_over)
      drive english && wine_in_run wineserver -w && echo mine >"$dest/My notes.txt" &&
        drive cli_install_over && wine_in_run wineserver -w &&
        check_installed "$dest_win" "$dest" 1 && check_uninstall_details "$dest_win" &&
        { [ "$(grep -c '^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\NQ Moltravix 3\]' "$prefix/system.reg")" = 1 ] ||
          fail "not exactly one uninstall entry"; } &&
        { [ "$(grep -c 'Quick Launch\\Moltravix 3' "$dest/Uninstall.lst")" = 2 ] ||
          fail "the record lacks a quick-launch link: $(cat "$dest/Uninstall.lst")"; } &&
        { grep -qF 'Installing over an earlier copy' "$prefix/drive_c/Setup/again.log" &&
          grep -qF 'Ended: Moltravix3.exe' "$prefix/drive_c/Setup/again.log" ||
          fail "the log does not tell of the earlier copy: $(cat "$prefix/drive_c/Setup/again.log")"; } ;;
    keys) drive keys && wine_in_run wineserver -w && check_installed "$dest_win" "$dest" 1 ;;
    cli_deployment)
      drive cli_deployment && wine_in_run wineserver -w && check_installed "$dest_win" "$dest" 1 ;;
    dll_planting)
      # DLLs named like the system libraries the programs use, beside Install.exe in a downloads
      # folder and later beside Uninstall.exe, with Wine told to prefer such DLLs over its own
      # (as Windows would find them first in the program's folder). None may be loaded.
      local planted=(msimg32 uxtheme msftedit riched20 comctl32 gdiplus) d
      local prefer; prefer="$(IFS=,; echo "${planted[*]}")=n,b"
      # not_planted WHO STEPS: the steps pass, and no planted DLL left its mark.
      not_planted() {
        local ok=0
        WINEDLLOVERRIDES=$prefer drive "$2" || ok=$?
        # A program that loaded a stand-in may crash into Wine's debugger: wait only so long.
        wine_in_run timeout 60 wineserver -w || true
        [ ! -e "$prefix/drive_c/planted.txt" ] ||
          fail "$1 loaded planted DLLs: $(tr -d '\r' <"$prefix/drive_c/planted.txt" | tr '\n' ' ')" ||
          return 1
        return $ok
      }
      mkdir -p "$prefix/drive_c/Downloads" &&
        cp "$install_exe" "$prefix/drive_c/Downloads/Install.exe" &&
        for d in "${planted[@]}"; do cp "$NQ_E2E_PLANTED_DLL" "$prefix/drive_c/Downloads/$d.dll"; done &&
        not_planted Install.exe dll_planting && check_installed "$dest_win" "$dest" 1 &&
        for d in "${planted[@]}"; do cp "$NQ_E2E_PLANTED_DLL" "$dest/$d.dll"; done &&
        not_planted Uninstall.exe dll_planting_uninstall ;;
    cli_no_display)
      # No display at all, so no window can be made: the very silent install runs all the same.
      (cd "$prefix/drive_c/Setup" &&
        env -u DISPLAY HOME="$run/home" WINEPREFIX="$prefix" timeout 120 wine 'C:\Setup\Install.exe' /VERYSILENT) ||
        fail "the very silent install without a display failed or hung (exit $?)" &&
        wine_in_run wineserver -w && check_installed "$dest_win" "$dest" 1 ;;
    uninstall_failure)
      drive cli_install_quietly && wine_in_run wineserver -w &&
        wine_in_run wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\NQ Moltravix 3\Extra' \
          /v Owner /d someone /f >/dev/null 2>&1 &&
        wine_in_run wineserver -w &&
        drive uninstall_failure && wine_in_run wineserver -w ;;
    dpi144|dpi192)
      # The density lives in this run's own prefix only; the desktop grows with the screen.
      wine_in_run wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
        /d "${case_name#dpi}" /f >/dev/null 2>&1 &&
        wine_in_run wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
          /d "$screen" /f >/dev/null 2>&1 &&
        wine_in_run wineserver -w &&
        drive "$case_name" && wine_in_run wineserver -w && check_installed "$dest_win" "$dest" 1 ;;
    *) echo "unknown case $case_name"; return 2 ;;
  esac || status=$?
  wine_in_run timeout 20 wineserver -k >/dev/null 2>&1 || true
  if [ -n "$shots" ] && [ $status -eq 0 ]; then
    mkdir -p "$shots"
    cp "$prefix"/drive_c/Setup/shots/*.png "$shots"/ 2>/dev/null || true
  fi
  return $status
}

# Wine or Xvfb occasionally fail to start a window in time on a loaded machine: one more try.
finish() {
  [ "${NQ_E2E_KEEP:-}" = 1 ] || rm -rf "$run"
}
if attempt; then
  echo "$case_name: passed"
  finish
  exit 0
fi
echo "$case_name: first attempt failed, trying once more"
attempt
echo "$case_name: passed on the second attempt"
finish
