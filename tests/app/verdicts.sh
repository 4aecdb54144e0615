# How the end-to-end tests count what they check: each check says ok or FAIL with the seconds since the
# start, and the run fails when any check did. Sourced.

failures=0
fail() { echo "FAIL (${SECONDS} s): $*"; failures=$((failures + 1)); }
pass() { echo "ok (${SECONDS} s): $*"; }
# The run's verdict, as its last command: the number of failures, and a status that says whether there were.
verdict() {
  echo "$failures failure(s)"
  [[ $failures -eq 0 ]]
}
