#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-svg-dev libqt6svg6 libqt6sql6-sqlite libgl-dev
  libsqlite3-dev libssl-dev libqrencode-dev
  libicu-dev libsecret-1-dev gnome-keyring dbus dbus-x11
  libavahi-client-dev avahi-daemon iproute2 util-linux
  libgtest-dev libgmock-dev libbenchmark-dev
  zbar-tools desktop-file-utils
  nodejs python3 xvfb xauth
)

. "$(dirname "$0")/apt-packages.sh"
install_missing_packages "${packages[@]}"
