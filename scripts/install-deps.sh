#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need; only what is
# missing. As a normal user with packages missing it prints the apt-get command and stops.
set -euo pipefail

packages=(
  cmake make g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libudev-dev libcups2-dev cups-daemon cups-client
  umockdev libumockdev-dev
  clang libclang-rt-14-dev llvm  # make fuzz: libFuzzer, the sanitizers, llvm-symbolizer for their reports
  socat qt6-base-dev libgl-dev
  libsqlite3-dev  # the flash history
  libpq-dev postgresql  # the shared history: the client header; a private server for its tests
  nlohmann-json3-dev  # JSON of the event stream, --info --json, --settings, --list-ports --json
  # make package, make test-package: man page, icons, the .deb checks (CPack's shlibdeps runs
  # file and dpkg-shlibdeps)
  scdoc librsvg2-bin file dpkg-dev lintian desktop-file-utils appstream man-db
  g++-mingw-w64-x86-64 wine wine64 googletest  # make windows, make test-windows
  xvfb xauth  # the Windows window test: a virtual X display for Wine
  wixl msitools  # make windows-installer: wixl builds the MSI, msibuild and msiinfo edit and check it
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

cmd="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root first:" >&2
  echo "  apt-get update && $cmd" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
$cmd -qq
