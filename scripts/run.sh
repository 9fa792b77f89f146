#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine: installs what is missing, builds, and
# starts Quorvel (arguments are passed to the program).
#
# While the build's backend addresses are the placeholders under .invalid and
# neither QUORVEL_API_OLVO nor QUORVEL_API_DRAVO is set, the window signs in
# at the stand-in of the sign-in servers (tools/fake-backend), started here on
# 127.0.0.1:8601 and :8602 (free ports when those are taken) and ending with
# the window. A second start on a data folder whose window runs starts none.
#
# For tests: QUORVEL_RUN_SKIP_SETUP=1 runs the programs of build/ without
# installing or building; QUORVEL_RUN_PORTS="<olvo> <dravo>" sets the ports.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${QUORVEL_RUN_SKIP_SETUP:-0}" != 1 ]; then
  scripts/install-deps.sh
  scripts/build.sh build
fi
if [ ! -x build/quorvel ]; then
  echo "the window is not built; starting the headless driver (one JSON call a line)" >&2
  exec build/quorvel-dispatch "$@"
fi

# Whether the build's setting $1 (a base URL) names a host under .invalid.
placeholder() {
  local host
  host=$(sed -n "s/^$1:[A-Z]*=//p" build/CMakeCache.txt 2>/dev/null)
  host=${host#*://}
  host=${host%%[/:]*}
  host=${host,,}
  [[ $host == invalid || $host == *.invalid ]]
}

# Whether a window runs on the data folder: one holds the flock of its
# instance.lock. Read from /proc/locks: the file is not opened (a link is not
# followed), and no lock is taken, not even for a moment.
window_running() {
  local data=${XDG_DATA_HOME:-} home=${HOME:-} id
  [[ $home == /* ]] || home=$(getent passwd "$(id -u)" | cut -d: -f6)
  [[ $data == /* ]] || data=$home/.local/share
  id=$(stat -c '%Hd %Ld %i' -- "$data/app.quorvel.desktop/instance.lock" 2>/dev/null) || return 1
  id=$(printf '%02x:%02x:%s' $id)
  grep -q " FLOCK .* $id " /proc/locks
}

if [ -z "${QUORVEL_API_OLVO+set}${QUORVEL_API_DRAVO+set}" ] && placeholder QUORVEL_DEFAULT_API_OLVO &&
  placeholder QUORVEL_DEFAULT_API_DRAVO && ! window_running; then
  source scripts/node-env.sh
  read -r olvo_port dravo_port <<<"${QUORVEL_RUN_PORTS:-8601 8602}"
  # The stand-in ends when its parent does: this process, which becomes the
  # window below, however the window ends.
  exec {standin}< <(exec node tools/fake-backend/server.mjs --quiet --or-free-ports --parent $$ \
    --olvo-port "$olvo_port" --dravo-port "$dravo_port" </dev/null)
  urls=
  read -r -t 10 -u "$standin" urls || true
  exec {standin}<&-
  url='"(http://127\.0\.0\.1:([0-9]+))"'
  if [[ ! $urls =~ ^\{\"olvo\":$url,\"dravo\":$url\}$ ]]; then
    echo "the stand-in of the sign-in servers did not start" >&2
    exit 1
  fi
  export QUORVEL_API_OLVO=${BASH_REMATCH[1]} QUORVEL_API_DRAVO=${BASH_REMATCH[3]}
  taken=
  [ "${BASH_REMATCH[2]}" = "$olvo_port" ] || taken+="port $olvo_port is taken: olvo at $QUORVEL_API_OLVO, "
  [ "${BASH_REMATCH[4]}" = "$dravo_port" ] || taken+="port $dravo_port is taken: dravo at $QUORVEL_API_DRAVO, "
  [ -z "$taken" ] || taken=" (${taken}a sign-in lasts for this run only)"
  echo "a local stand-in of the sign-in servers is running$taken: sign in with ana@dravo.test, password senha123" \
    "(real servers: build options QUORVEL_DEFAULT_API_OLVO/_DRAVO or variables QUORVEL_API_OLVO/_DRAVO)" >&2
fi
exec build/quorvel "$@"
