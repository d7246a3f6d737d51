#!/usr/bin/env bash
# Fetches JUCE 8.0.6 as Debian trixie's source package through a private apt
# configuration (the system's apt sources stay untouched), checks it against
# known digests, unpacks it and applies the project's own patches in
# patches/juce/, in the order of their file names.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/build/deps"
src="$deps/juce"
stamp="$src/.kestrune-patched"
patches=("$here"/patches/juce/*.patch)

# The stamp holds the digest of the patch series it was made with.
series="$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$series" ]; then exit 0; fi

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
for p in "${patches[@]}"; do
  patch -d "$src" -p1 --quiet --forward < "$p" || {
    echo "fetch-juce: $(basename "$p") does not apply" >&2; exit 1; }
done
echo "$series" > "$stamp"
echo "fetch-juce: JUCE 8.0.6 ready in $src (${#patches[@]} patches)"
