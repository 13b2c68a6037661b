#!/usr/bin/env bash
# One install-sim scenario: check_install_sim.sh SCENARIO INSTALL_SIM WORK_DIR SOURCE_DIR PASSWORD_FILE
set -u
scenario=$1 sim=$2 work=$3 src=$4 password_file=$5
root=$work/$scenario
out=$work/$scenario.out
rm -rf "$root" "$out"
mkdir -p "$work"
failures=0

fail() { echo "FAIL [$scenario]: $*"; failures=$((failures + 1)); }

# run EXPECTED_EXIT ARGS...: runs install-sim on this scenario's root.
run() {
  local expected=$1; shift
  "$sim" --root "$root" "$@" >"$out" 2>&1
  local code=$?
  [ "$code" = "$expected" ] || fail "exit $code, expected $expected (args: $*)"
}
has() { grep -qF -- "$1" "$out" || fail "transcript lacks: $1"; }
lacks() { ! grep -qF -- "$1" "$out" || fail "transcript has: $1"; }
exists() { [ -e "$root/$1" ] || fail "missing: $1"; }
absent() { [ ! -e "$root/$1" ] || fail "present: $1"; }
same() { cmp -s "$root/$1" "$2" || fail "content differs: $1"; }
order() { # order FIRST SECOND: FIRST appears before SECOND in the transcript
  local a b
  a=$(grep -nF -- "$1" "$out" | head -1 | cut -d: -f1)
  b=$(grep -nF -- "$2" "$out" | head -1 | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ] || fail "\"$1\" not before \"$2\""
}

product="C/Program Files/Nequatra/Moltravix 3"
appdata="C/Users/User/AppData/Roaming"
programs="$appdata/Microsoft/Windows/Start Menu/Programs/NQ Moltravix 3"
quick="$appdata/Microsoft/Internet Explorer/Quick Launch"
desktop="C/Users/User/Desktop"
options="$appdata/Nequatra/NQ Moltravix/MTOptions.mto"
temp_zip="C/Users/User/AppData/Local/Temp/Setup files.zip"

installed_product() { # installed_product DIR
  for f in Moltravix3.exe Help.exe Uninstall.exe "Moltravix WebSite.url" MTIcons.dll ReadMe.txt \
           Skins/Default.skin; do
    same "$1/$f" "$src/payload/Moltravix 3/$f"
  done
  # Nine entries: the top folder itself and the eight below it (beside the install record).
  [ "$(cd "$root/$1" && find . -mindepth 1 ! -name desktop.ini ! -name Uninstall.lst | wc -l)" = 8 ] ||
    fail "$1 does not hold the payload's entries"
}

case $scenario in
  default)
    run 0
    installed_product "$product"
    reg=$root/registry.reg
    head -1 "$reg" | grep -q '^Windows Registry Editor Version 5.00' || fail "registry header"
    grep -qF '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\NQ Moltravix 3]' "$reg" || fail "uninstall key"
    grep -qF '"DisplayIcon"="C:\\Program Files\\Nequatra\\Moltravix 3\\Moltravix3.exe"' "$reg" || fail DisplayIcon
    grep -qF '"DisplayName"="NQ Moltravix v3.0"' "$reg" || fail DisplayName
    grep -qF '"UninstallString"="\"C:\\Program Files\\Nequatra\\Moltravix 3\\Uninstall.exe\""' "$reg" || fail UninstallString
    for l in "Moltravix 3" Help "Moltravix WebSite" Uninstall; do exists "$programs/$l.lnk"; done
    grep -qF 'Target=C:\Program Files\Nequatra\Moltravix 3\Help.exe' "$root/$programs/Help.lnk" || fail "Help link target"
    exists "$desktop/Moltravix 3.lnk"
    exists "$quick/Moltravix 3.lnk"
    grep -q '^\[Options\]' "$root/$options" && grep -q '^Lang=1' "$root/$options" || fail "options file"
    exists "$appdata/Nequatra/NQ Moltravix/Icons"
    grep -qF 'IconFile=C:\Program Files\Nequatra\Moltravix 3\MTIcons.dll' "$root/$product/desktop.ini" || fail "desktop.ini"
    absent "$temp_zip"
    has "gauge: 14%"; has "gauge: 17%"; has "gauge: 100%"; has "Install complete"
    has "page shown: InstallationWelcomeForm"
    has "result: installation completed (exit 0)"
    if grep -qF -f "$password_file" "$out"; then fail "the transcript shows the password"; fi
    ;;
  russian)
    run 0 --lang ru
    grep -q '^Lang=0' "$root/$options" || fail "Lang=0"
    has 'IPhoneButton2: "Далее"'; has 'Установка завершена'; has 'Директория назначения'
    ;;
  second_run)
    run 0; run 0
    exists "$quick/Moltravix 3.lnk"; exists "$quick/Moltravix 3(1).lnk"
    absent "$desktop/Moltravix 3(1).lnk"; absent "$programs/Help(1).lnk"
    has "link written: C:\Users\User\Desktop\Moltravix 3.lnk"
    ;;
  refused_os)
    run 10 --os-version 5.0
    has 'box Error [OK]: "This operating system is not supported"'
    lacks "window shown"; lacks "You must be an administrator"
    run 10 --os-version 4.0:1
    has "This operating system is not supported"
    run 0 --os-version 5.2
    ;;
  refused_admin)
    run 10 --not-admin
    has "You must be an administrator of this PC"
    lacks "window shown"
    ;;
  tools_ended)
    # Only the tools running from the product's folder are ended; namesakes elsewhere stay.
    run 10 --os-version 5.0 --process 'C:\Program Files\Nequatra\Moltravix 3\nq_fendra.EXE' \
      --process 'C:\Tools\Fendra_Converter.exe' \
      --process 'C:\Program Files\Nequatra\Moltravix 3\Fendra_editor.exe.bak'
    has 'process ended: C:\Program Files\Nequatra\Moltravix 3\nq_fendra.EXE'
    lacks 'process ended: C:\Tools\Fendra_Converter.exe'
    lacks "process ended: C:\Program Files\Nequatra\Moltravix 3\Fendra_editor.exe.bak"
    order "process ended" "box Error"
    run 0 --process 'C:\Program Files\Nequatra\Moltravix 3\Fendra_editor.exe'
    order "process ended: C:\Program Files\Nequatra\Moltravix 3\Fendra_editor.exe" "window shown"
    ;;
  cancel_language)
    run 11 --cancel-at language
    lacks "box Confirm"; lacks "window shown: LogoForm"
    ;;
  cancel_welcome_no)
    run 0 --cancel-at welcome --quit-answer no
    has 'box Confirm [Yes/No]: "Are you sure you want to quit NQ Moltravix Setup ?" -> No'
    ;;
  cancel_licence_yes)
    run 11 --cancel-at licence --lang ru
    has 'Вы уверены, что хотите отменить установку NQ Moltravix ?" -> Yes'
    absent "$product"
    ;;
  cancel_folder_yes)
    run 11 --cancel-at folder
    has "-> Yes"; absent "$product"
    ;;
  cancel_animation)
    run 11 --cancel-at animation
    has "-> Yes"; lacks "page shown: InstallationWelcomeForm"
    run 0 --cancel-at animation --quit-answer no
    ;;
  browse)
    run 0 --browse 'D:\Apps'
    installed_product "D/Apps/Moltravix 3"
    grep -qF 'D:\\Apps\\Moltravix 3\\Uninstall.exe' "$root/registry.reg" || fail "uninstall follows"
    run 0 --browse 'E:\'
    exists "E/Moltravix 3/Moltravix3.exe"
    run 0 --browse 'F:\X'
    exists "F/X/Moltravix 3/Moltravix3.exe"
    ;;
  browse_cancel)
    run 0 --browse-cancel
    has "cancelled"; installed_product "$product"
    ;;
  no_shortcuts)
    run 0 --no-desktop --no-startmenu --no-quicklaunch
    absent "$programs"; absent "$desktop/Moltravix 3.lnk"; absent "$quick/Moltravix 3.lnk"
    has "gauge: 17%"; exists "$options"
    grep -qF 'UninstallString' "$root/registry.reg" || fail "uninstall entry"
    ;;
  description)
    run 0 --description
    same "C/Setup/Description.txt" "$src/resources/Description.txt"
    has 'shell open: "C:\Setup\Description.txt"'
    ;;
  script)
    script=$work/$scenario.script
    printf '%s\n' '# Russian, back and forth, then quit from the folder page' 'language ru' \
      'click language.ok' 'click welcome.next' 'click licence.back' 'click welcome.next' \
      'click licence.accept' 'click folder.cancel' 'answer no' 'wait 500' \
      'click folder.cancel' 'answer yes' >"$script"
    run 11 --script "$script"
    [ "$(grep -c 'licence loaded' "$out")" = 2 ] || fail "licence loaded twice"
    has "-> No"; has "-> Yes"
    printf 'click nowhere.at_all\n' >"$script"
    run 2 --script "$script"
    printf 'language en\nclick language.ok\nclick progress.exit\n' >"$script"
    run 1 --script "$script"
    has "script stalled"
    ;;
  failed)
    # A file where the temporary folder should be: no private folder can be made in it.
    rm -rf "$root/$(dirname "$temp_zip")" && mkdir -p "$root/$(dirname "$(dirname "$temp_zip")")" &&
      echo "not a folder" >"$root/$(dirname "$temp_zip")"
    run 1
    has "The setup files could not be written to the temporary folder."
    has 'enabled: ProgressForm.IPhoneButton1 "Exit"'
    lacks "Install complete"
    ;;
  usage)
    "$sim" >"$out" 2>&1; [ $? = 2 ] || fail "no arguments: exit 2 expected"
    grep -qF "usage: install-sim --root DIR" "$out" || fail "usage text"
    run 2 --root "$root" --lang fr
    run 2 --root "$root" --cancel-at nowhere
    run 2 --root "$root" --os-version five
    run 2 --root "$root" --browse 'D:\A' --browse-cancel
    ;;
  command_line)
    # Install.exe's own command line: a very silent Russian install into a chosen folder,
    # without links, logged; then a bad option and a silent run quitting nothing.
    run 0 --args '/VERYSILENT /NOICONS /LANG=ru /DIR="D:\My Apps" /LOG="C:\Setup\install.log"'
    installed_product "D/My Apps/Moltravix 3"
    absent "$product"; absent "$desktop/Moltravix 3.lnk"; absent "$quick/Moltravix 3.lnk"
    absent "$appdata/Microsoft/Windows/Start Menu/Programs/NQ Moltravix 3"
    grep -q '^Lang=0' "$root/$options" || fail "Lang=0"
    lacks "window shown:"; has "installer exit code: 0"
    grep -qF 'File: D:\My Apps\Moltravix 3\Moltravix3.exe (' "$root/C/Setup/install.log" || fail "log"
    if grep -qF -f "$password_file" "$root/C/Setup/install.log"; then fail "the log shows the password"; fi
    run 1 --args '/SILENT /DIR=Apps'
    has 'box Error [OK]: "The folder must be an absolute path: /DIR=Apps'
    run 0 --args '/SILENT /LANG=en'
    has "window shown: LogoForm"; lacks "page shown: InstallationWelcomeForm"
    ;;
  *) fail "unknown scenario" ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "--- transcript of the last run:"; cat "$out"
  exit 1
fi
echo "ok [$scenario]"
