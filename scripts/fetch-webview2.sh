#!/usr/bin/env bash
# Fetches Microsoft's WebView2 SDK (the package Microsoft.Web.WebView2, the
# version pinned in patches/webview2/WebView2Sdk.csproj) with the .NET SDK's own
# client, `dotnet restore`, into build-windows/deps/nuget, checks the package
# against the digest in patches/webview2/, and keeps only what the Windows
# edition uses in build-windows/deps/webview2: build/native/include (the
# headers), build/native/x64/WebView2Loader.dll (shipped beside the program) and
# the package's licence. Without dotnet, or when the restore fails, the Windows
# edition builds without the loader: its window then says the runtime is
# missing, and everything else works.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
recipe_dir="$here/patches/webview2"
deps="$here/build-windows/deps"
out="$deps/webview2"
stamp="$out/.kestrune-ready"
recipe="$(cat "$0" "$recipe_dir"/* | sha256sum | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then exit 0; fi

if ! command -v dotnet >/dev/null 2>&1; then
  echo "fetch-webview2: no dotnet here; the Windows edition builds without WebView2Loader.dll" >&2
  exit 0
fi

version="$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\[\([0-9.]*\)\]".*/\1/p' "$recipe_dir/WebView2Sdk.csproj")"
work="$deps/webview2-restore"
packages="$deps/nuget"
rm -rf "$work" "$out"
mkdir -p "$work" "$packages"
cp "$recipe_dir/WebView2Sdk.csproj" "$work/"

# The client's caches and first-run files stay in the build tree.
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_HOME="$work/home" NUGET_HTTP_CACHE_PATH="$work/http-cache"
if ! dotnet restore "$work/WebView2Sdk.csproj" --packages "$packages" >"$work/restore.log" 2>&1; then
  echo "fetch-webview2: the restore failed (see $work/restore.log); the Windows edition builds without WebView2Loader.dll" >&2
  exit 0
fi

package="$packages/microsoft.web.webview2/$version"
(cd "$package" && sha256sum --quiet -c "$recipe_dir/microsoft.web.webview2-$version.sha256") || {
  echo "fetch-webview2: microsoft.web.webview2 $version does not match its digest" >&2
  rm -rf "$package"
  exit 1
}

# What is used comes out of the checked package itself.
mkdir -p "$out/include" "$out/x64" "$work/unpacked"
unzip -q -o "$package/microsoft.web.webview2.$version.nupkg" 'build/native/include/*' 'build/native/x64/WebView2Loader.dll' \
      LICENSE.txt -d "$work/unpacked"
cp "$work/unpacked/build/native/include/"*.h "$out/include/"
cp "$work/unpacked/build/native/x64/WebView2Loader.dll" "$out/x64/"
cp "$work/unpacked/LICENSE.txt" "$out/LICENSE.txt"
echo "$version" > "$out/version"
echo "$recipe" > "$stamp"
