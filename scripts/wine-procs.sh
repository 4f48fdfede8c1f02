# Sourced by the session and run scripts: finds the Unix processes of a Wine
# session. Windows processes are reparented to init as soon as they start, so
# they are found by an entry that their Unix environment inherits from the
# process that started them, never by their parent.

# The state letter of process $1 (R, S, D, T, Z, ...); fails when it is gone.
# Builtins only: the run's watch calls it every second.
tolvane_proc_state() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  echo "${stat%% *}"
}

# Whether process $1 is there and has not ended (a zombie has).
tolvane_proc_alive() {
  local state
  [ -n "${1:-}" ] && state=$(tolvane_proc_state "$1") && [ "$state" != Z ] && [ "$state" != X ]
}

# Wine's own processes (loader, preloader, server) whose environment holds
# the entry $1 (NAME=VALUE); with $2 = server, only wineservers. One grep reads
# every environment: a fork for each process would cost seconds on a busy
# machine.
tolvane_wine_pids() {
  local entry=$1 only=${2:-} file dir exe
  grep -lxzF -- "$entry" /proc/[0-9]*/environ 2>/dev/null | while read -r file; do
    dir=${file%/environ}
    exe=$(readlink "$dir/exe" 2>/dev/null) || continue
    case ${exe##*/} in
      wineserver|wineserver64) ;;
      wine|wine64|wine-preloader|wine64-preloader) [ "$only" = server ] && continue ;;
      *) continue ;;
    esac
    echo "${dir#/proc/}"
  done
  return 0
}

# Kills the Wine processes that carry the entry $1 and waits up to 10 s for
# them to go; prints those it found.
tolvane_kill_wine_pids() {
  local pids
  pids=$(tolvane_wine_pids "$1")
  [ -z "$pids" ] && return 0
  echo $pids
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
  for _ in $(seq 100); do
    local pid alive=
    for pid in $pids; do tolvane_proc_alive "$pid" && alive=1; done
    [ -z "$alive" ] && return 0
    sleep 0.1
  done
}
