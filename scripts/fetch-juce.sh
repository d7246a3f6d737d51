#!/usr/bin/env bash
# Fetches JUCE 8.0.6 as Debian trixie's source package through a private apt
# configuration (the system's apt sources stay untouched), checks it against
# known digests, unpacks it and applies the project's own Linux patch.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/build/deps"
src="$deps/juce"
stamp="$src/.kestrune-patched"
patch_file="$here/patches/juce-8.0.6-linux.patch"

if [ -f "$stamp" ] && [ "$stamp" -nt "$patch_file" ]; then exit 0; fi

work="$deps/juce-apt"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
mirror="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
[ -n "$mirror" ] || mirror="$(awk '$1=="deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)"
[ -n "$mirror" ] || { echo "fetch-juce: no Debian mirror found in the apt sources" >&2; exit 1; }
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$work/sources.list"
A=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
   -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")

cd "$work/download"
if ! sha256sum --quiet -c "$here/patches/juce-8.0.6.sha256" >/dev/null 2>&1; then
  apt-get "${A[@]}" -qq update
  apt-get "${A[@]}" -qq source --download-only juce=8.0.6+ds-2
fi
sha256sum --quiet -c "$here/patches/juce-8.0.6.sha256" || {
  echo "fetch-juce: the JUCE source package does not match its known digests" >&2; exit 1; }

rm -rf "$src" "$work/unpack"
mkdir -p "$work/unpack"
dpkg-source --no-check -q -x juce_8.0.6+ds-2.dsc "$work/unpack/juce" >/dev/null
mv "$work/unpack/juce" "$src"
[ -s "$patch_file" ] && patch -d "$src" -p1 --quiet < "$patch_file"
touch "$stamp"
echo "fetch-juce: JUCE 8.0.6 ready in $src"
