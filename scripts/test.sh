#!/usr/bin/env bash
# Every test on a fresh machine: installs what is missing, builds the debug configuration
# (which trusts the committed test CA), runs the native tests with CTest and the page tests in
# headless Chromium. Between the two, each fuzz target runs a few seconds from its seed corpus
# with a fixed seed (the longer fuzz runs, each with a fresh seed, and the sanitizer presets are
# run by hand: see the README).
# Then the Windows part: the Windows libraries (built from Debian's sources once per machine and
# kept in a per-user cache: scripts/windows-deps.sh), the WebView2 SDK (from NuGet, cached the
# same way: scripts/webview2-sdk.sh), the Windows cross build signed with a throw-away
# certificate (tests/signing/make-test-certificate.sh), and its tests under Wine. MORVALA_WINDOWS_TESTS=0 leaves that part out, saying so.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's wall time, printed at the end (and on failure), to keep the whole within budget.
times=()
stage() {  # name command...
  local name=$1 started=$SECONDS
  shift
  "$@" || { times+=("$name FAILED after $((SECONDS - started)) s"); report; return 1; }
  times+=("$name $((SECONDS - started)) s")
}
report() {
  local joined
  joined=$(printf '%s, ' "${times[@]}")
  echo "test.sh: ${joined%, } (total ${SECONDS} s)"
}

stage install-deps bash scripts/install-deps.sh
# A compiler cache shared by every clone on this machine: paths are taken relative to the clone
# and the build folder is left out of the key, so a fresh clone (CI's) reuses what another built.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
stage debug-configure cmake --preset debug
stage debug-build cmake --build --preset debug
stage debug-tests ctest --preset debug -j2
stage fuzz-smoke env MORVALA_FUZZ_SEED=1 bash scripts/fuzz.sh 5
stage page-tests node --test tests/page/
if [ "${MORVALA_WINDOWS_TESTS:-1}" = 1 ]; then
  # One place for the library script and the toolchain file, even where HOME is not set.
  home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
  export MORVALA_WINDOWS_DEPS=${MORVALA_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$home/.cache}/morvala/windows-deps}
  stage windows-deps bash scripts/windows-deps.sh
  stage webview2-sdk bash scripts/webview2-sdk.sh
  # The build is signed as a release is, with a throw-away certificate of the tests' own.
  signing=$PWD/build/signing-test
  stage windows-signing bash tests/signing/make-test-certificate.sh "$signing"
  stage windows-configure cmake --preset windows -DMORVALA_SIGN_PKCS12="$signing/morvala.p12" \
    -DMORVALA_SIGN_PASSWORD_FILE="$signing/senha.txt" -DMORVALA_SIGN_TEST_CA="$signing/ca.pem"
  stage windows-build cmake --build --preset windows
  # Under Wine; each case has its own time limit, the whole run one more.
  stage windows-tests timeout "${MORVALA_WINDOWS_TEST_LIMIT:-900}" ctest --preset windows -j2
else
  echo "test.sh: Windows build and Wine tests left out (MORVALA_WINDOWS_TESTS=0)."
fi
report
