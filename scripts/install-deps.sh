#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and `make run` need,
# and only those that are missing. Uses sudo when not root.
set -euo pipefail

packages=(
    cmake g++ make pkg-config clang-format dpkg-dev file lintian
    libsystemd-dev scdoc systemd man-db
    libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libcli11-dev
    libsqlite3-dev sqlite3 libtomlplusplus-dev libpq-dev postgresql tzdata
    libhowardhinnant-date-dev
    libcurl4-openssl-dev libsodium-dev libcpp-httplib-dev libssl-dev
    qt6-base-dev xvfb xauth fonts-dejavu-core libxkbcommon-dev
    ser2net
    chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
