#!/usr/bin/env bash
# Checks the Windows installer: its tables (msiinfo), then a real install, run, upgrade and
# uninstall under Wine in a fresh prefix of its own: the programs land in
# %ProgramFiles%\Quillmor\Firmware Downloader, the Start menu gets the window's shortcut, the
# system PATH the folder; a newer package replaces the older one; the uninstall takes all of
# that away and keeps the settings in %ProgramData%\Quillmor; an older package does not
# install over a newer one, and the PATH feature can be left out.
# Usage: scripts/test-windows-installer.sh [windows-build-dir]   (after make windows-installer)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
windows=$(realpath "${1:-build-windows}")
upgrade_code='{9D64D30F-225C-49D1-A944-DEC23830D96C}'

say() { echo "== installer (${SECONDS} s): $*"; }
fail() {
  echo "test-windows-installer: FAILED: $*" >&2
  exit 1
}

version=$(awk '/#define FWDL_VERSION_(MAJOR|MINOR|PATCH|TWEAK) /{printf "%s%s", sep, $3; sep="."}' \
  "$windows/src/generated/common/version.h")
msi=$windows/quillmor-download-$version-x64.msi
[[ -f $msi ]] || { echo "test-windows-installer: $msi is missing; run make windows-installer" >&2; exit 2; }

# One table as rows of tab-separated fields, without msiinfo's three header lines.
table() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; }
has_row() { grep -qxF -- "$2" <<<"$1" || fail "no row '$2' in: $1"; }

say "tables"
files=$(table "$msi" File | cut -f2,3)
has_row "$files" $'WindowProgram\tdownload.exe'
has_row "$files" $'ConsoleProgram\tdownload-console.exe'
components=$(table "$msi" Component | cut -f1,3)
has_row "$components" $'WindowProgram\tINSTALLDIR'
has_row "$components" $'ConsoleProgram\tINSTALLDIR'
directories=$(table "$msi" Directory)
has_row "$directories" $'INSTALLDIR\tMakerFolder\tFirmware Downloader'
has_row "$directories" $'MakerFolder\tProgramFiles64Folder\tQuillmor'
shortcuts=$(table "$msi" Shortcut | cut -f2,5)
has_row "$shortcuts" $'ProgramMenuFolder\t[INSTALLDIR]download.exe'
environment=$(table "$msi" Environment | cut -f2-4)
has_row "$environment" $'=-*PATH\t[~];[INSTALLDIR]\tSystemPath'
has_row "$(table "$msi" FeatureComponents)" $'AddToPath\tSystemPath'
has_row "$(table "$msi" Feature | cut -f1,6)" $'AddToPath\t1'
sequence=$(table "$msi" InstallExecuteSequence | cut -f1)
for action in WriteEnvironmentStrings RemoveEnvironmentStrings FindRelatedProducts RemoveExistingProducts; do
  has_row "$sequence" "$action"
done
upgrades=$(table "$msi" Upgrade | cut -f1,2,3,7)
has_row "$upgrades" "$upgrade_code"$'\t\t'"$version"$'\tWIX_UPGRADE_DETECTED'
has_row "$upgrades" "$upgrade_code"$'\t'"$version"$'\t\tWIX_DOWNGRADE_DETECTED'
properties=$(table "$msi" Property)
grep -qixF "UpgradeCode	$upgrade_code" <<<"$properties" || fail "the UpgradeCode is not $upgrade_code: $properties"
has_row "$properties" $'ALLUSERS\t1'
has_row "$properties" "ProductVersion	$version"
msiinfo suminfo "$msi" | grep -qx 'Template: x64;1033' || fail "the package is not marked x64: $(msiinfo suminfo "$msi")"

work=$(mktemp -d /tmp/fwdl-installer.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The settings folder is the prefix's own, not one the calling environment names.
unset PROGRAMDATA
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' INT TERM
say "a fresh Wine prefix"
"$here/wine-prefix.sh" "$WINEPREFIX"

drive_c=$WINEPREFIX/drive_c
install_dir="$drive_c/Program Files/Quillmor/Firmware Downloader"
installed_console='C:\Program Files\Quillmor\Firmware Downloader\download-console.exe'
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
wine_run() { timeout 300 wine "$@"; }
system_path() { wine_run reg query "$environment_key" /v PATH | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'; }
# Wine puts the all-users Start menu under the user's profile; Windows under ProgramData.
shortcut_files() { find "$drive_c" -path '*/Start Menu/Programs/*' -name 'Quillmor Firmware Downloader.lnk'; }
# The versions of the installed products of that name, one a line.
installed_versions() {
  wine_run reg query "$uninstall_key" /s | tr -d '\r' |
    awk '/DisplayName +REG_SZ +Quillmor Firmware Downloader$/ {ours = 1; next}
         /^HKEY/ {ours = 0}
         ours && /DisplayVersion/ {print $3}'
}

say "silent install"
wine_run msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i ended with status $?"
[[ -f $install_dir/download.exe && -f $install_dir/download-console.exe ]] || fail "the programs are not in $install_dir"
[[ -n $(shortcut_files) ]] || fail "no Start menu shortcut"
grep -qiF 'C:\Program Files\Quillmor\Firmware Downloader' <<<"$(system_path)" || fail "the folder is not in the system PATH: $(system_path)"
[[ $(installed_versions) == "$version" ]] || fail "registered as installed: $(installed_versions)"

say "the installed program runs, by its path and through PATH"
out=$(wine_run "$installed_console" --version | tr -d '\r') || fail "--version failed: $out"
[[ $out == "Firmware Downloader Version $version" ]] || fail "--version printed: $out"
out=$(wine_run cmd /c 'download-console --version' | tr -d '\r') || fail "download-console through PATH failed: $out"
[[ $out == "Firmware Downloader Version $version" ]] || fail "through PATH --version printed: $out"
wine_run "$installed_console" -exit >/dev/null || fail "-exit ended with status $?"
settings=$drive_c/ProgramData/Quillmor/SettingsDownload
[[ -f $settings ]] || fail "-exit stored no settings in C:\\ProgramData\\Quillmor"
settings_sum=$(sha256sum <"$settings")

say "a newer package replaces the installed one"
IFS=. read -r major minor patch _ <<<"$version"
newer_version=$major.$minor.$((patch + 1)).0
newer_msi=$work/quillmor-download-$newer_version-x64.msi
"$here/build-windows-installer.sh" "$windows" "$newer_version" "$newer_msi" >/dev/null
wine_run msiexec /i "$(winepath -w "$newer_msi")" /qn || fail "msiexec /i of the newer package ended with status $?"
[[ $(installed_versions) == "$newer_version" ]] || fail "installed after the upgrade: $(installed_versions)"
[[ -f $install_dir/download-console.exe ]] || fail "the upgrade left no program"
[[ $(grep -o -iF 'Quillmor\Firmware Downloader' <<<"$(system_path)" | wc -l) -eq 1 ]] ||
  fail "the system PATH does not name the folder once: $(system_path)"

say "an older package does not install over a newer one"
if wine_run msiexec /i "$(winepath -w "$msi")" /qn; then fail "the older package installed over the newer one"; fi
[[ $(installed_versions) == "$newer_version" ]] || fail "installed after the refused downgrade: $(installed_versions)"

say "silent uninstall"
wine_run msiexec /x "$(winepath -w "$newer_msi")" /qn || fail "msiexec /x ended with status $?"
[[ ! -e "$drive_c/Program Files/Quillmor" ]] || fail "left behind: $(find "$drive_c/Program Files/Quillmor")"
[[ -z $(shortcut_files) ]] || fail "the Start menu shortcut is left: $(shortcut_files)"
if grep -qiF 'Quillmor' <<<"$(system_path)"; then fail "the folder is still in the system PATH: $(system_path)"; fi
[[ -z $(installed_versions) ]] || fail "still registered: $(installed_versions)"
[[ -f $settings && $(sha256sum <"$settings") == "$settings_sum" ]] || fail "the uninstall did not keep the settings"

say "without the PATH feature"
wine_run msiexec /i "$(winepath -w "$msi")" /qn ADDLOCAL=Programs || fail "msiexec /i ADDLOCAL=Programs ended with status $?"
[[ -f $install_dir/download-console.exe ]] || fail "ADDLOCAL=Programs installed no program"
if grep -qiF 'Quillmor' <<<"$(system_path)"; then fail "ADDLOCAL=Programs changed the system PATH: $(system_path)"; fi
wine_run msiexec /x "$(winepath -w "$msi")" /qn || fail "msiexec /x ended with status $?"
[[ ! -e "$drive_c/Program Files/Quillmor" && -z $(installed_versions) ]] || fail "the second uninstall left the program"
say "OK"
