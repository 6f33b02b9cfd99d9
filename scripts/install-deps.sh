#!/usr/bin/env bash
# Installs, with apt-get, whatever this project needs and the machine lacks (Debian 12).
# Safe to run again: packages already present are left alone. xdg-utils opens the About box's
# web links and manuals and the diagnostics page's links with the desktop's own programs.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5sql5-sqlite libqt5sql5-odbc
  libqt5svg5-dev libqwt-qt5-dev
  unixodbc tdsodbc
  libsodium-dev libsqlite3-dev
  libbenchmark-dev clang libclang-rt-dev clang-format
  xvfb xauth sqlite3 binutils python3 poppler-utils openssl
  fonts-liberation fonts-dejavu-core tzdata
  xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    # Without sudo (a Debian installed with a root password), nothing is installed: root runs
    # this script, and then the command that called it runs again.
    if ! command -v sudo >/dev/null; then
      {
        echo "Missing packages: ${missing[*]}"
        echo "Installing them needs root, and sudo is not installed. Run this as root (su asks"
        echo "for root's password), then run the command again:"
        printf '    su - -c %q\n' "$(printf '%q' "$(realpath "$0")")"
      } >&2
      exit 1
    fi
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
