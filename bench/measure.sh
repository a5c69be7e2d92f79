# Shared by the measuring scripts (sourced): their arguments, wall times,
# medians and instruction counts of single runs.

# Reads [--check] [BUILD_DIR] [RUNS] into check (yes or no), build (default
# build/bench) and runs (default the first argument).
read_arguments() {
  local default_runs=$1
  shift
  check=no
  if [ "${1:-}" = --check ]; then
    check=yes
    shift
  fi
  build=${1:-build/bench}
  runs=${2:-$default_runs}
}

# Fails, naming the script, unless every tool given is on the PATH.
need_tools() {
  local script=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$script: $tool is needed" >&2; exit 1; }
  done
}

# Prints the wall time of one run of the command in microseconds; its
# output goes to /dev/null and its exit status does not count.
timed() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Instructions of one run of the command under callgrind.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { print $NF }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
