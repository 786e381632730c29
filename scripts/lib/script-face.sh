# Sourced by the bash scripts of scripts/: `script_face "$0" "$@"` answers --help with the
# script's own header comment and --version with the project's version, then ends the
# script, so that asking a script what it does never runs it. Any other argument is left
# for the script.
script_face() {
  local script="$1" arg
  shift
  for arg in "$@"; do
    case "$arg" in
      -h | --help)
        # The header is the comment block under the shebang: the script's usage as its
        # author keeps it, so the help cannot drift from the script.
        awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$script"
        exit 0
        ;;
      --version)
        local root version
        root="$(cd "$(dirname "$script")/.." && pwd)"
        version="$(sed -nE 's/^project\([A-Za-z]+ VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
        echo "scripts/$(basename "$script") ${version:-unknown}"
        exit 0
        ;;
    esac
  done
}
