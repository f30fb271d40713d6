#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that building, testing and running need,
# skipping those already present. Extra package names may be passed as arguments.
set -euo pipefail

packages=(
    cmake ninja-build g++ make pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libgl-dev
    libqt6svg6 qt6-svg-dev
    libxxhash-dev
    xvfb xauth openbox wmctrl xdotool x11-utils xclip e2fsprogs
    weston qt6-wayland
    fonts-dejavu-core fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
    desktop-file-utils appstream
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps: sudo is not installed and you are not root; as root run: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
