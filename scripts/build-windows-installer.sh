#!/usr/bin/env bash
# Builds the Windows installer from packaging/windows/quillmor-download.wxs with wixl, then
# adds the system PATH entry, which wixl (a subset of WiX 3) has no element for: an
# Environment row on the AddToPath feature's component and the two standard actions that
# write it on install and take it out again on uninstall.
# Usage: scripts/build-windows-installer.sh [windows-build-dir] [version] [output.msi]
# The version defaults to the build's version record; the output to
# <windows-build-dir>/quillmor-download-<version>-x64.msi.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
windows=$(realpath "${1:-build-windows}")
version_header=$windows/src/generated/common/version.h
version=${2:-}
if [[ -z $version ]]; then
  [[ -f $version_header ]] || { echo "build-windows-installer: $version_header is missing; run make windows" >&2; exit 2; }
  version=$(awk '/#define FWDL_VERSION_(MAJOR|MINOR|PATCH|TWEAK) /{printf "%s%s", sep, $3; sep="."}' "$version_header")
fi
[[ $version =~ ^[0-9]+(\.[0-9]+){1,3}$ ]] || { echo "build-windows-installer: bad version '$version'" >&2; exit 2; }
output=${3:-$windows/quillmor-download-$version-x64.msi}
for program in download.exe download-console.exe; do
  [[ -f $windows/$program ]] || { echo "build-windows-installer: $windows/$program is missing; run make windows" >&2; exit 2; }
done

partial=$output.partial
rm -f "$partial"
trap 'rm -f "$partial"' EXIT
# wixl takes source paths relative to the folder it runs in.
bin_dir=$(realpath --relative-to="$source_dir" "$windows")
(cd "$source_dir" && wixl --arch x64 -D "Version=$version" -D "BinDir=$bin_dir" -D "IconFile=src/ui/win32/program.ico" \
  -o "$partial" packaging/windows/quillmor-download.wxs)
# "=-*PATH": set in the system environment, taken out on uninstall; "[~];" appends.
msibuild "$partial" \
  -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)' \
  -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('SystemPath', '=-*PATH', '[~];[INSTALLDIR]', 'SystemPath')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
mv "$partial" "$output"
echo "$output"
