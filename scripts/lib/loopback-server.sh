# Sourced by the scripts: a loopback HTTP server that serves one folder on a free port of
# 127.0.0.1, for payloads whose attachment URL says http://127.0.0.1:{{PORT}}/...
#
#   start_loopback_server FOLDER WORK_DIR   sets loopback_server_pid and loopback_server_port
#   stop_loopback_server                    ends that server (and only it), if one runs
#
# The server binds port 0 so the kernel picks a free port, and writes the port to a file.

loopback_server_pid=""
loopback_server_port=""

start_loopback_server() {
  local folder="$1" work="$2"
  # The campaign review's own server (tools/campaign_review/loopback_server.py).
  PYTHONPATH="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools" && pwd)" PYTHONDONTWRITEBYTECODE=1 \
    python3 -m campaign_review.loopback_server "$folder" "$work/loopback-port" &
  loopback_server_pid=$!
  local _
  for _ in $(seq 1 200); do
    [ -s "$work/loopback-port" ] && break
    kill -0 "$loopback_server_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$work/loopback-port" ]; then
    echo "the loopback HTTP server did not start" >&2
    return 1
  fi
  loopback_server_port="$(cat "$work/loopback-port")"
}

stop_loopback_server() {
  if [ -n "$loopback_server_pid" ]; then
    kill "$loopback_server_pid" 2>/dev/null || true
    wait "$loopback_server_pid" 2>/dev/null || true
    loopback_server_pid=""
  fi
}
