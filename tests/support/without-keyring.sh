#!/usr/bin/env bash
# Runs a command in a private D-Bus session that has no Secret Service: no
# keyring daemon runs and none can be started on demand (the bus knows no
# service files). HOME and the XDG folders lie in a temporary folder.
#   tests/support/without-keyring.sh COMMAND [ARGS...]
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
command -v dbus-run-session >/dev/null || { echo "without-keyring: dbus-run-session is not installed" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/private-home.sh"
cat >"$tmp/session.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# Tells the tests that they run in this private session.
export QM_TEST_NO_KEYRING_HOME="$HOME"
status=0
dbus-run-session --config-file="$tmp/session.conf" -- "$@" || status=$?
exit "$status"
