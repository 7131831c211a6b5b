#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test the project.
# Safe to run again: packages already present are skipped, and apt runs only
# when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config git clang libclang-rt-14-dev
  # inference engine: OpenCL loader, headers and the CPU implementation
  ocl-icd-opencl-dev opencl-headers opencl-c-headers pocl-opencl-icd clinfo
  # window, user interface and drawing
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri libgtk-3-dev libx11-dev
  # the editor's font, and the icons drawn as SVG and rendered at build time
  fonts-quicksand librsvg2-bin
  # photo files, colour, network, settings
  libfreeimage-dev liblcms2-dev libcurl4-openssl-dev liblodepng-dev libplist-dev
  # photo metadata where FreeImage's writers drop it (TIFF, PNG, ...); libtiff
  # to keep its messages out of the terminal
  libexiv2-dev libtiff-dev
  # the licence page opens in the desktop's browser
  xdg-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils xdotool
  libimage-exiftool-perl imagemagick desktop-file-utils
  # web request tests: throw-away certificates and a local HTTPS server
  openssl python3
  # benchmark: the convolution stack runs beside OpenCV's DNN module
  libopencv-dev
  # real photo test files: EXIF orientation samples, ICC profiles, PngSuite
  # and damaged images (tests skip what is missing)
  golang-github-rwcarlsen-goexif-dev icc-profiles-free colord-data golang-1.19-src
  # network design and quality metrics: the layer emulator and metric scripts
  # in tools/networks, the face cascade and the sample portraits they measure
  python3-numpy python3-scipy python3-skimage python3-opencv
  python-matplotlib-data opencv-doc opencv-data
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
