#!/usr/bin/env bash
# Fetches and builds what the Windows build links against, into build-windows/deps/
# (ignored by git, kept between runs; each part is redone only when its stamp is
# missing):
# - the WebView2 SDK (headers and loader) from NuGet, through `dotnet restore` of a
#   project that only downloads it;
# - SQLite and Brotli, built for mingw-w64 from Debian's own source packages, fetched
#   with a private apt folder so that the machine's apt configuration stays as it is;
# - the header-only libraries (nlohmann-json, fmt, spdlog) of the Debian packages,
#   linked into one include folder.
# Prints the prefix (build-windows/deps/prefix) on its last line. Fails with a clear
# text when a registry cannot be reached.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
deps=${QUILLMARK_WINDOWS_DEPS:-$root/build-windows/deps}
prefix=$deps/prefix
webview2_version=1.0.2903.40
cc=x86_64-w64-mingw32-gcc-posix
jobs=${JOBS:-3}
mkdir -p "$deps" "$prefix/include" "$prefix/lib"

say() { echo "windows-deps: $*" >&2; }
die() { say "$*"; exit 1; }

command -v "$cc" > /dev/null || die "$cc not found (Debian package mingw-w64)"

# --- WebView2 SDK ------------------------------------------------------------------
fetch_webview2() {
  local stamp=$deps/webview2-$webview2_version.stamp
  [ -f "$stamp" ] && return 0
  command -v dotnet > /dev/null || die "dotnet not found: the WebView2 SDK is fetched with \`dotnet restore\`"
  local project=$deps/nuget
  mkdir -p "$project"
  # The SDK's own target framework: its reference pack comes with it, so nothing but
  # the one package is downloaded.
  local framework
  framework="net$(dotnet --version | cut -d. -f1).0"
  cat > "$project/fetch-webview2.csproj" << XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>$framework</TargetFramework>
    <NuGetAudit>false</NuGetAudit>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$webview2_version]" />
  </ItemGroup>
</Project>
XML
  say "fetching the WebView2 SDK $webview2_version from NuGet"
  # Into NuGet's own package folder, which outlives this tree: a fresh clone on the
  # same machine restores from there without asking NuGet again.
  local packages=${NUGET_PACKAGES:-$HOME/.nuget/packages}
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    timeout 600 dotnet restore "$project/fetch-webview2.csproj" --packages "$packages" > "$project/restore.log" 2>&1 ||
    { tail -20 "$project/restore.log" >&2; die "cannot fetch the WebView2 SDK from NuGet (see above)"; }
  local native=$packages/microsoft.web.webview2/$webview2_version/build/native
  [ -f "$native/include/WebView2.h" ] || die "the WebView2 package has no build/native/include/WebView2.h"
  mkdir -p "$prefix/webview2"
  rm -rf "$prefix/webview2/include" "$prefix/webview2/x64"
  cp -r "$native/include" "$native/x64" "$prefix/webview2/"
  touch "$stamp"
}

# --- Debian source packages ----------------------------------------------------------
apt_dir=$deps/apt
apt_options=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root")

prepare_source_lists() {
  [ -f "$apt_dir/updated.stamp" ] && return 0
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # deb-src entries made from the machine's own deb entries (both source formats).
  rm -f "$apt_dir/sources.list.d/"*
  local found=0
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    grep -q '^Types:.*\bdeb\b' "$file" || continue
    sed 's/^Types:.*/Types: deb-src/' "$file" > "$apt_dir/sources.list.d/$(basename "$file")"
    found=1
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    grep -E '^\s*deb\s' "$file" | sed -E 's/^\s*deb\s/deb-src /' > "$apt_dir/sources.list.d/from-$(basename "$file")" || true
    [ -s "$apt_dir/sources.list.d/from-$(basename "$file")" ] && found=1
  done
  [ "$found" = 1 ] || die "no deb entry in /etc/apt to make a deb-src entry from"
  say "reading Debian's source lists"
  timeout 600 apt-get "${apt_options[@]}" -q update > "$apt_dir/update.log" 2>&1 ||
    { tail -20 "$apt_dir/update.log" >&2; die "cannot read Debian's source lists"; }
  touch "$apt_dir/updated.stamp"
}

# Unpacks a Debian source package (with Debian's patches) into $deps/src/<package>.
# A version that the archive no longer serves falls back to the release's own.
fetch_source() {
  local package=$1
  local target=$deps/src/$package
  [ -f "$target.stamp" ] && return 0
  command -v dpkg-source > /dev/null || die "dpkg-source not found (Debian package dpkg-dev)"
  prepare_source_lists
  rm -rf "$target" "$target.work"
  mkdir -p "$target.work"
  say "fetching the Debian source of $package"
  local release
  release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  (cd "$target.work" && { timeout 600 apt-get "${apt_options[@]}" -q source "$package" ||
    timeout 600 apt-get "${apt_options[@]}" -q source "$package/$release"; }) > "$target.log" 2>&1 ||
    { tail -20 "$target.log" >&2; die "cannot fetch the Debian source of $package"; }
  local unpacked
  unpacked=$(find "$target.work" -mindepth 1 -maxdepth 1 -type d | head -1)
  [ -n "$unpacked" ] || die "the Debian source of $package did not unpack"
  mv "$unpacked" "$target"
  rm -rf "$target.work"
  touch "$target.stamp"
}

# --- SQLite --------------------------------------------------------------------------
build_sqlite() {
  local stamp=$deps/sqlite.stamp
  [ -f "$stamp" ] && return 0
  fetch_source sqlite3
  local work=$deps/sqlite-build
  rm -rf "$work" && mkdir -p "$work"
  # The amalgamation is generated by the source tree's own tools, natively.
  say "generating the SQLite amalgamation"
  (cd "$work" && "$deps/src/sqlite3/configure" --disable-tcl > configure.log 2>&1 && make -j"$jobs" sqlite3.c > make.log 2>&1) ||
    { tail -20 "$work"/*.log >&2; die "cannot generate the SQLite amalgamation"; }
  say "building SQLite for mingw-w64"
  # Default compile options, as the Linux build has them.
  "$cc" -O2 -c "$work/sqlite3.c" -o "$work/sqlite3.o" -DSQLITE_THREADSAFE=1
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/sqlite3.h" "$work/sqlite3ext.h" "$prefix/include/"
  touch "$stamp"
}

# --- Brotli --------------------------------------------------------------------------
build_brotli() {
  local stamp=$deps/brotli.stamp
  [ -f "$stamp" ] && return 0
  fetch_source brotli
  local work=$deps/brotli-build
  rm -rf "$work"
  say "building Brotli for mingw-w64"
  (cmake -S "$deps/src/brotli" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBROTLI_DISABLE_TESTS=ON &&
    ninja -C "$work" -j"$jobs" brotlicommon-static brotlidec-static brotlienc-static) > "$deps/brotli-build.log" 2>&1 ||
    { tail -20 "$deps/brotli-build.log" >&2; die "cannot build Brotli"; }
  cp "$work"/libbrotlicommon-static.a "$prefix/lib/libbrotlicommon.a"
  cp "$work"/libbrotlidec-static.a "$prefix/lib/libbrotlidec.a"
  cp "$work"/libbrotlienc-static.a "$prefix/lib/libbrotlienc.a"
  rm -rf "$prefix/include/brotli"
  cp -r "$deps/src/brotli/c/include/brotli" "$prefix/include/"
  touch "$stamp"
}

# --- header-only libraries -----------------------------------------------------------
link_headers() {
  for header in nlohmann fmt spdlog; do
    [ -d "/usr/include/$header" ] || die "/usr/include/$header is missing (see scripts/packages.txt)"
    ln -sfn "/usr/include/$header" "$prefix/include/$header"
  done
}

fetch_webview2
build_sqlite
build_brotli
link_headers
echo "$prefix"
