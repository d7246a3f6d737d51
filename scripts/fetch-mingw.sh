#!/usr/bin/env bash
# Fetches what the Windows edition builds against, into build-windows/deps:
#  - Debian trixie's mingw-w64 headers and import libraries (12.0.0-5,
#    Architecture all), unpacked with dpkg-deb -x, never installed over the
#    system's (Debian 12's 10.0 headers lack what JUCE's graphics need);
#  - libpng and libjpeg-turbo from Debian 12's source packages, cross-built
#    with cmake/toolchain-mingw64.cmake (Debian ships no mingw build of either,
#    and Debian's JUCE source bundles none);
#  - zlib from the system's libz-mingw-w64-dev, copied beside them.
# Every download goes through a private apt configuration (the system's apt
# sources stay untouched) and is checked against the digests in patches/mingw/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/build-windows/deps"
sums="$here/patches/mingw"
stamp="$deps/.kestrune-ready"
recipe="$(cat "$0" "$sums"/*.sha256 "$here/cmake/toolchain-mingw64.cmake" | sha256sum | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then exit 0; fi

mirror="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
[ -n "$mirror" ] || mirror="$(awk '$1=="deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)"
[ -n "$mirror" ] || { echo "fetch-mingw: no Debian mirror found in the apt sources" >&2; exit 1; }
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# apt_private NAME LINE: apt options for a private configuration with one source line.
apt_private() {
  local work="$deps/apt-$1"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
  echo "$2" > "$work/sources.list"
  A=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
     -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "Dir::State::status=/dev/null"
     -o "APT::Architecture=amd64" -o "APT::Architectures::=amd64")
  W="$work/download"
}

checked() { (cd "$W" && sha256sum --quiet -c "$1" >/dev/null 2>&1); }

# The headers and import libraries.
apt_private headers "deb [signed-by=$keyring] $mirror trixie main"
if ! checked "$sums/debian-trixie-headers.sha256"; then
  apt-get "${A[@]}" -qq update
  (cd "$W" && apt-get "${A[@]}" -qq download mingw-w64-x86-64-dev=12.0.0-5 mingw-w64-common=12.0.0-5)
fi
(cd "$W" && sha256sum --quiet -c "$sums/debian-trixie-headers.sha256") || {
  echo "fetch-mingw: the mingw-w64 packages do not match their known digests" >&2; exit 1; }
rm -rf "$deps/mingw-w64"
for deb in "$W"/mingw-w64-common_*.deb "$W"/mingw-w64-x86-64-dev_*.deb; do dpkg-deb -x "$deb" "$deps/mingw-w64"; done

# The image libraries, cross-built into one prefix.
apt_private sources "deb-src [signed-by=$keyring] $mirror bookworm main"
if ! checked "$sums/debian-bookworm-image-libs.sha256"; then
  apt-get "${A[@]}" -qq update
  (cd "$W" && apt-get "${A[@]}" -qq source --download-only libpng1.6=1.6.39-2+deb12u5 libjpeg-turbo=1:2.1.5-2)
fi
(cd "$W" && sha256sum --quiet -c "$sums/debian-bookworm-image-libs.sha256") || {
  echo "fetch-mingw: the libpng or libjpeg-turbo source does not match its known digests" >&2; exit 1; }

prefix="$deps/prefix"
rm -rf "$prefix" "$deps/src" "$deps/work"
mkdir -p "$prefix/include" "$prefix/lib" "$deps/src" "$deps/work"
cp /usr/x86_64-w64-mingw32/include/zlib.h /usr/x86_64-w64-mingw32/include/zconf.h "$prefix/include/"
cp /usr/x86_64-w64-mingw32/lib/libz.a "$prefix/lib/"

cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$prefix" -DKESTRUNE_MINGW_DEPS="$deps")
jobs="${KESTRUNE_JOBS:-$(nproc)}"

dpkg-source --no-check -q -x "$W"/libjpeg-turbo_2.1.5-2.dsc "$deps/src/libjpeg-turbo" >/dev/null
cmake -S "$deps/src/libjpeg-turbo" -B "$deps/work/jpeg" "${cross[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
      -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JPEG8=OFF >/dev/null
cmake --build "$deps/work/jpeg" --parallel "$jobs" --target jpeg-static >/dev/null
cp "$deps/work/jpeg/libjpeg.a" "$prefix/lib/"
cp "$deps/src/libjpeg-turbo"/{jpeglib.h,jerror.h,jmorecfg.h,jpegint.h} "$deps/work/jpeg/jconfig.h" "$prefix/include/"

dpkg-source --no-check -q -x "$W"/libpng1.6_1.6.39-2+deb12u5.dsc "$deps/src/libpng" >/dev/null
cmake -S "$deps/src/libpng" -B "$deps/work/png" "${cross[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
      -DPNG_EXECUTABLES=OFF -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" >/dev/null
cmake --build "$deps/work/png" --parallel "$jobs" >/dev/null
cmake --install "$deps/work/png" >/dev/null

rm -rf "$deps/src" "$deps/work"
echo "$recipe" > "$stamp"
echo "fetch-mingw: mingw-w64 12 headers, libpng and libjpeg-turbo ready in $deps"
