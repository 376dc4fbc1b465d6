#!/usr/bin/env bash
# Restores the WebView2 SDK (NuGet package Microsoft.Web.WebView2, pinned below) that the Windows
# window is compiled against, once per user: `dotnet restore` of a minimal project into
# $MORVALA_WEBVIEW2_CACHE (default ${XDG_CACHE_HOME:-~/.cache}/morvala/webview2-sdk). NuGet checks
# the package's digest as it unpacks it. Prints the SDK folder (the one holding build/native) on
# its last line; the Windows build finds it there by itself.
#
# A folder whose header and x64 loader are in place is used as it is, so a second run returns at
# once; a damaged one (a file missing, a restore cut short) is restored again.
set -euo pipefail

version=1.0.3719.77
home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
cache=${MORVALA_WEBVIEW2_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/morvala/webview2-sdk}
sdk=$cache/packages/microsoft.web.webview2/$version

complete() {
  [ -s "$sdk/build/native/include/WebView2.h" ] &&
    [ -s "$sdk/build/native/include/WebView2EnvironmentOptions.h" ] &&
    [ -s "$sdk/build/native/x64/WebView2Loader.dll" ] &&
    [ -f "$sdk/.nupkg.metadata" ]
}

if complete; then
  echo "webview2-sdk: Microsoft.Web.WebView2 $version ready"
  echo "$sdk"
  exit 0
fi

if ! command -v dotnet >/dev/null; then
  echo "webview2-sdk: the .NET SDK's 'dotnet' client is needed to restore Microsoft.Web.WebView2" \
    "from NuGet, and it is not on this machine." >&2
  exit 1
fi

# A partial folder from an earlier run is thrown away: NuGet would take it as restored.
rm -rf "$sdk"
project=$(mktemp -d)
trap 'rm -rf "$project"' EXIT
cat >"$project/webview2-sdk.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
PROJECT
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
if ! dotnet restore "$project/webview2-sdk.csproj" --packages "$cache/packages" \
  >"$project/restore.log" 2>&1; then
  cat "$project/restore.log" >&2
  echo "webview2-sdk: could not restore Microsoft.Web.WebView2 $version from NuGet (is the" \
    "registry reachable from this machine?). Run 'bash scripts/webview2-sdk.sh' again once it is." >&2
  exit 1
fi
if ! complete; then
  echo "webview2-sdk: the restored package lacks build/native/include/WebView2.h or" \
    "build/native/x64/WebView2Loader.dll ($sdk)." >&2
  exit 1
fi
echo "webview2-sdk: Microsoft.Web.WebView2 $version restored"
echo "$sdk"
