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
  python3 - "$folder" "$work/loopback-port" <<'PY' &
import functools, http.server, os, sys
root, port_file = sys.argv[1], sys.argv[2]

class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass  # the scripts show the extension's trace, not the server's

server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(Handler, directory=root))
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".part", port_file)
server.serve_forever()
PY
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
