#!/usr/bin/env bash
# Under Wine, the user's proxy settings naming an automatic configuration script at an address
# that never answers: the Windows case writes the record itself (the address is a port it bound),
# and the record is removed again here whatever became of the case, so a case ended by its time
# limit leaves no dead script for the tests after it.
#   user_proxy_script_wine.sh <platform_test.exe>
set -euo pipefail
test_exe=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
wine_run() { "$here/cmake/wine-run.sh" "$@"; }

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections'
restore() { wine_run reg delete "$key" /v DefaultConnectionSettings /f >/dev/null 2>&1 || true; }
trap restore EXIT

case_name=WindowsUserProxy.AScriptThatNeverAnswersCostsOneHostAFewSecondsThenEveryHostGoesDirect
out=$(MORVALA_USER_PROXY_SCRIPT=1 timeout 90 "$here/cmake/wine-run.sh" "$test_exe" \
  --gtest_filter="$case_name" 2>&1) || {
  echo "$out"
  exit 1
}
echo "$out"
# The case skips itself without the variable; here that would prove nothing.
grep -q '^\[       OK \] WindowsUserProxy' <<<"$out" || { echo "FAIL: the case did not run"; exit 1; }
