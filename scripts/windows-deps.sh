#!/usr/bin/env bash
# Builds the libraries of the Windows cross build from Debian's own sources, once.
#
# - zlib: Debian's mingw package (libz-mingw-w64-dev), used as it is.
# - nlohmann-json, toml++, Boost (Asio, Beast): header-only, Debian's headers copied or linked in.
# - OpenSSL, libcurl (on that OpenSSL), libzip, Brotli and GoogleTest: static libraries built with
#   x86_64-w64-mingw32 from the Debian source packages pinned below (`apt-get source`; a deb-src
#   entry is added when none is configured).
#
# Everything goes under $MORVALA_WINDOWS_DEPS (default: the user's cache,
# ${XDG_CACHE_HOME:-~/.cache}/morvala/windows-deps, so fresh clones on one machine share it):
# sources/ and work/ while building, prefix/ for the result. A library whose stamp in prefix/stamps/ names
# the same version is not built again, so a second run returns at once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
deps=${MORVALA_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/morvala/windows-deps}
prefix=$deps/prefix
host=x86_64-w64-mingw32
jobs=${MORVALA_JOBS:-2}

# The Debian source versions built (bookworm's main archive with its point releases).
declare -A pinned=(
  [openssl]=3.0.20-1~deb12u2
  [curl]=7.88.1-10+deb12u15
  [libzip]=1.7.3-1
  [brotli]=1.0.9-2
)

mkdir -p "$deps/sources" "$deps/work" "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/stamps"
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

done_already() { [ "$(cat "$prefix/stamps/$1" 2>/dev/null)" = "$2" ]; }
mark_done() { echo "$2" >"$prefix/stamps/$1"; }

# The tools: the cross compiler, Debian's mingw zlib, Wine for the tests, NSIS for the installer.
tools=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev mingw-w64-tools
       wine64 wine nsis dpkg-dev cmake ninja-build make perl pkg-config
       nlohmann-json3-dev libtomlplusplus-dev libboost-dev googletest)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian's sources, at the pinned version. When the archive has moved on (a security update
# replaces the pinned version), the version it has is built instead and the script says so.
have_deb_src() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
sources_ready=0
fetch_source() {  # name -> prints the source folder
  local name=$1 version=${pinned[$1]}
  local folder
  folder=$(find "$deps/sources/$name" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n1)
  if [ -n "$folder" ] && [ "$(cat "$deps/sources/$name/.version" 2>/dev/null)" = "$version" ]; then
    echo "$folder"
    return
  fi
  if ((!sources_ready)); then
    if ! have_deb_src; then
      as_root tee /etc/apt/sources.list.d/morvala-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
      as_root apt-get update -q >&2
    fi
    sources_ready=1
  fi
  rm -rf "$deps/sources/$name"
  mkdir -p "$deps/sources/$name"
  if ! (cd "$deps/sources/$name" && apt-get source -q --only-source "$name=$version" >&2); then
    echo "windows-deps: $name $version is no longer in the archive; building what it has." >&2
    (cd "$deps/sources/$name" && apt-get source -q --only-source "$name" >&2)
    version=$(cd "$deps/sources/$name" && ls ./*.dsc | sed -E "s|^\./${name}_(.*)\.dsc$|\1|")
    pinned[$name]=$version
  fi
  echo "$version" >"$deps/sources/$name/.version"
  find "$deps/sources/$name" -mindepth 1 -maxdepth 1 -type d | head -n1
}

cross_cmake() {  # source build-folder extra-args...
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    ${launcher:+-DCMAKE_C_COMPILER_LAUNCHER=$launcher -DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DMORVALA_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

started=$SECONDS
# ccache (when present) keeps the compiled objects across clean clones on the same machine.
launcher=$(command -v ccache || true)

# Header-only libraries, from Debian's -dev packages.
if ! done_already headers 1; then
  rm -rf "$prefix/include/nlohmann" "$prefix/include/toml++" "$prefix/include/boost"
  cp -r /usr/include/nlohmann "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  rm -rf "$prefix/share/cmake/nlohmann_json"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  cp -r /usr/include/toml++ "$prefix/include/"
  ln -sfn /usr/include/boost "$prefix/include/boost"
  tomlpp_version=$(dpkg-query -W -f='${Version}' libtomlplusplus-dev | sed -E 's/-.*//')
  cat >"$prefix/lib/pkgconfig/tomlplusplus.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include
Name: tomlplusplus
Description: TOML config file parser and serializer for C++
Version: $tomlpp_version
Cflags: -I\${includedir}
PC
  mark_done headers 1
fi

# OpenSSL: libcrypto and libssl only, without engines, modules, tests or the algorithms and
# protocols no TLS client of the launcher uses (old ciphers, DTLS, SSL 3, national suites).
# BLAKE2b stays: the self-update checks minisign signatures with it. The stamp names the
# configuration too, so a changed list builds again.
openssl_stamp="${pinned[openssl]} with-blake2"
if ! done_already openssl "$openssl_stamp"; then
  source=$(fetch_source openssl)
  work=$deps/work/openssl
  rm -rf "$work" && cp -r "$source" "$work"
  (cd "$work" &&
    CC="$launcher $host-gcc-posix" AR=$host-ar RANLIB=$host-ranlib RC=$host-windres \
      ./Configure mingw64 --prefix="$prefix" --libdir=lib \
      --openssldir="C:/ProgramData/Morvala/ssl" no-shared no-module no-engine no-tests no-legacy \
      no-dso no-ui-console no-capieng no-aria no-bf no-camellia no-cast no-comp no-ct \
      no-des no-dtls no-gost no-idea no-md4 no-mdc2 no-ocb no-rc2 no-rc4 no-rc5 no-scrypt \
      no-seed no-siphash no-sm2 no-sm3 no-sm4 no-srp no-ssl3 no-ts no-whirlpool no-srtp \
      no-sctp >/dev/null &&
    make -s -j"$jobs" build_libs >"$deps/openssl.log" 2>&1 &&
    make -s install_dev >>"$deps/openssl.log" 2>&1) || { tail -n 30 "$deps/openssl.log"; exit 1; }
  rm -rf "$work"
  mark_done openssl "$openssl_stamp"
fi

# libcurl on that OpenSSL, with zlib; only the library.
if ! done_already curl "${pinned[curl]}"; then
  source=$(fetch_source curl)
  cross_cmake "$source" "$deps/work/curl" -DBUILD_CURL_EXE=OFF -DCURL_USE_OPENSSL=ON \
    -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_ZLIB=ON \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none \
    -DCURL_CA_PATH=none -DCURL_DISABLE_ALTSVC=ON
  rm -rf "$deps/work/curl"
  mark_done curl "${pinned[curl]}"
fi

# libzip with zlib only (no bzip2, lzma, zstd or encryption), no tools.
if ! done_already libzip "${pinned[libzip]}"; then
  source=$(fetch_source libzip)
  cross_cmake "$source" "$deps/work/libzip" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF
  # A static libzip needs zlib and the system's random source after it.
  sed -i -E 's/^(Libs: .*-lzip)$/\1 -lz -ladvapi32/' "$prefix/lib/pkgconfig/libzip.pc"
  rm -rf "$deps/work/libzip"
  mark_done libzip "${pinned[libzip]}"
fi

# Brotli: its CMake builds shared and static libraries together; only the static ones are kept,
# under the plain names the .pc files give.
if ! done_already brotli "${pinned[brotli]}"; then
  source=$(fetch_source brotli)
  cross_cmake "$source" "$deps/work/brotli" -DBROTLI_DISABLE_TESTS=ON
  for lib in brotlicommon brotlidec brotlienc; do
    [ -f "$prefix/lib/lib$lib-static.a" ] && mv -f "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
    rm -f "$prefix/lib/lib$lib.dll.a" "$prefix/bin/lib$lib.dll"
  done
  rm -rf "$deps/work/brotli"
  mark_done brotli "${pinned[brotli]}"
fi

# GoogleTest from the sources Debian ships in /usr/src/googletest.
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if ! done_already googletest "$gtest_version"; then
  cross_cmake /usr/src/googletest "$deps/work/googletest" -Dgtest_disable_pthreads=OFF
  rm -rf "$deps/work/googletest"
  mark_done googletest "$gtest_version"
fi

echo "windows-deps: ready in $prefix ($((SECONDS - started)) s)"
