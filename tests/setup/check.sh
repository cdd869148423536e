# Sourced by the set-up tests. `check NAME COMMAND...` runs COMMAND, counts it as passed or
# failed and shows its output when it failed (then also calls `explain_failure` if the test
# defines it); `finish` prints the totals and ends with the test's exit status.
passed=0
failed=0
check() {
  local name=$1 log
  shift
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "ok - $name"
  else
    failed=$((failed + 1))
    echo "FAIL - $name"
    sed 's/^/  /' "$log"
    if [ "$(type -t explain_failure)" = function ]; then explain_failure; fi
  fi
  rm -f "$log"
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
