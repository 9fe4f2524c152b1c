#!/usr/bin/env bash
# Installs every Debian package Vorenta needs to build, test, benchmark and run.
# Idempotent: quiet when everything is present; runs apt-get update only when
# something is missing. This is the project's only install step.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git clang-format
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg
  libspeexdsp-dev
  libicu-dev
  libmecab-dev mecab mecab-ipadic-utf8
  libcurl4-openssl-dev curl
  nlohmann-json3-dev
  libopenblas-dev
  libfftw3-dev
  zlib1g-dev
  uuid-dev
  libpocketsphinx-dev pocketsphinx-en-us
  qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev libqt6svg6
  fonts-noto-cjk
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev
  python3-numpy
  festival festvox-kallpc16k festvox-kdlpc16k festvox-us-slt-hts espeak-ng sox
  sctk
  xvfb xauth dbus-daemon
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
