# The waits of the window's end-to-end runs, under X11 and Weston alike, each with a generous bound. Sourced;
# the caller sets app_pid when it starts the program.

# Waits up to 30 s for a file to appear with something in it.
wait_for_file() {
  for _ in $(seq 300); do
    [[ -s $1 ]] && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to $1 seconds (10 when not given) for the program to end and sets status to its exit status (124:
# it did not end, and it is ended).
wait_program() {
  status=124
  for _ in $(seq $((${1:-10} * 10))); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid"
    wait "$app_pid"
  else
    wait "$app_pid"
    status=$?
  fi
  app_pid=""
}
