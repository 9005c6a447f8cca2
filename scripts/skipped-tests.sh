#!/usr/bin/env bash
# Prints each test that ctest skipped, with the reason the test gave, from ctest's JUnit report
# (ctest --output-junit FILE); then the cases that a test binary run as one test skipped inside it.
# Prints nothing when nothing was skipped. Usage: skipped-tests.sh JUNIT.xml
set -euo pipefail
report=${1:?usage: $0 JUNIT.xml}
[ -f "$report" ] || { echo "skipped-tests.sh: no test report $report" >&2; exit 0; }

awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s)
    return s
  }
  function attribute(line, name,   m) {
    if (match(line, name "=\"[^\"]*\"")) return substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 3)
    return ""
  }
  function add(text) { reason = reason (reason == "" ? "" : " ") text }
  # One reason per case: the lines after GoogleTest'\''s "file:line: Skipped" up to its
  # "[  SKIPPED ]", or a script'\''s "SKIPPED: reason" line.
  function finish_case(   key) {
    if (case_name == "") return
    key = test "\t" case_name
    if (!(key in seen)) {
      seen[key] = 1
      if (status == "notrun") { outer[++n_outer] = test; outer_reason[n_outer] = reason }
      else { inner[++n_inner] = test ": " case_name; inner_reason[n_inner] = reason }
    }
    case_name = ""; reason = ""
  }
  /<testcase / {
    test = unescape(attribute($0, "name")); status = attribute($0, "status")
    in_reason = 0; case_name = ""; reason = ""; any = 0; message = ""
  }
  status != "" && /<skipped message=/ { message = unescape(attribute($0, "message")) }
  status != "" {
    line = unescape($0)
    sub(/^.*<system-out>/, "", line)
    if (line ~ /: Skipped$/) { finish_case(); in_reason = 1; case_name = "?"; any = 1; next }
    if (in_reason && line ~ /^\[  SKIPPED \] [^ ]+ \(/) {
      split(line, w, " "); case_name = w[4]; in_reason = 0; finish_case(); next
    }
    if (in_reason) { if (line != "") add(line); next }
    if (line ~ /^SKIPPED: /) { sub(/^SKIPPED: /, "", line); case_name = "(script)"; any = 1; add(line); finish_case() }
  }
  /<\/testcase>/ {
    if (in_reason) finish_case()
    if (status == "notrun" && !any) { outer[++n_outer] = test; outer_reason[n_outer] = "(no reason given; " message ")" }
    status = ""
  }
  END {
    if (n_outer) {
      printf "\nSkipped tests, with the reason each gave (%d):\n", n_outer
      for (i = 1; i <= n_outer; i++) printf "  %s: %s\n", outer[i], outer_reason[i]
    }
    if (n_inner) {
      printf "\nCases skipped inside tests that passed (%d):\n", n_inner
      for (i = 1; i <= n_inner; i++) printf "  %s: %s\n", inner[i], inner_reason[i]
    }
  }' "$report"
