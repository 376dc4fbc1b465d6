#!/usr/bin/env bash
# The real window through the accessibility bus under Xvfb: a screen reader's way to the page.
# With its own data folder and no client, the launcher's install fails (the production file host
# is not reached here) and the page asks "Tentar de novo"; atspi_primario.py finds that primary
# button by role and name over AT-SPI, activates it through the Action interface and waits for the
# new install the page asks for. The screen is left in $ARTIFACTS/atspi.png after a failure.
#
#   atspi_test.sh <morvala executable> <artifacts folder>
set -euo pipefail
launcher=$1
artifacts=$2
mkdir -p "$artifacts"
here=$(cd "$(dirname "$0")" && pwd)

source "$here/session.sh" "$artifacts/atspi.png" "$@"
unset NO_AT_BRIDGE

# Accessibility on for this session, as a desktop with a screen reader running has it.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null ||
  fail "no accessibility bus (at-spi2-core)"

"$launcher" &
launched=$!
/usr/bin/python3 "$here/atspi_primario.py" "Tentar de novo" "$data/Morvala" 90 || fail "see above"
kill -0 "$launched" || fail "the launcher ended"
echo "1 passed, 0 failed"
