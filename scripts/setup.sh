#!/usr/bin/env bash
# Installs every Debian package the build, the application and the test peers need.
# Idempotent and non-interactive: packages already present are skipped quickly by apt.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  # core libraries
  libasio-dev nlohmann-json3-dev libssh-dev libcurl4-openssl-dev libssl-dev libsodium-dev
  libbrotli-dev zlib1g-dev libarchive-dev libpcre2-dev uuid-dev libfontconfig-dev libpng-dev
  libidn2-dev
  # the remote search's lower-case mapping
  libicu-dev
  # desktop layer
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev libnotify-dev
  # test peers and desktop test tooling
  openssh-server openssh-client openssh-sftp-server socat microsocks tinyproxy xvfb xauth dbus dbus-x11
  gnome-keyring libsecret-tools minisign webkit2gtk-driver imagemagick xclip python3 python3-dbus
  zsh fish
  python3-gi
  # native file dialogs driven under Xvfb
  xdotool
  # port forwarding tests: curl as a client, paramiko for a scripted SSH server
  curl python3-paramiko
  libglib2.0-bin
  gsettings-desktop-schemas
  # the archivers the archive commands run
  tar zip unzip bzip2 xz-utils
  # the remote cron tools' tests run Debian's crontab (no daemon is needed)
  cron
  # fonts: FreeType for the fixed-pitch flag, fixture faces, a monospaced face, the HTTPS peer's CA
  libfreetype-dev python3-fonttools fonts-dejavu-core openssl
  # the folder benchmarks' baselines: rsync -a over ssh, and rsync's listing of a tree
  rsync
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The interface and the end-to-end client come from npm, pinned by their lock files.
# npm ci runs only when node_modules is missing or was installed from another lock file.
npm_install() {
  local dir=$1
  local stamp=$dir/node_modules/.ombrel-lock.sha256
  local want
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [[ -f $stamp && $(cat "$stamp") == "$want" ]]; then return 0; fi
  if ! command -v npm >/dev/null; then
    echo "setup: npm is missing (Node 20 is needed for $dir)" >&2
    return 1
  fi
  echo "setup: npm ci in $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
}
install_npm_packages() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  npm_install "$root/ui"
  npm_install "$root/tests/e2e"
}

if ((${#missing[@]} == 0)); then
  echo "setup: all packages present"
  install_npm_packages
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

# Installing openssh-server or tinyproxy must not start machine-wide daemons: the tests start
# their own peers on 127.0.0.1. A policy-rc.d that refuses every start does that for the
# length of the install; one the machine already has is left alone.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  own_policy=1
fi
remove_policy() { if ((own_policy)); then "${sudo_cmd[@]}" rm -f "$policy"; fi; }
trap remove_policy EXIT

echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q "${missing[@]}"
install_npm_packages
