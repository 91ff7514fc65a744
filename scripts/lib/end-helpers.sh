# Sourced by scripts. Korvel starts its icon helper, which outlives it and follows its home's
# configuration: end_helpers HOME ends every program that runs with HOME as its home.
end_helpers() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qx "HOME=$1"; then
      pid=${environ#/proc/}
      kill "${pid%/environ}" 2>/dev/null || true
    fi
  done
}
