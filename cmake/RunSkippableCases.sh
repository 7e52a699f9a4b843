#!/usr/bin/env bash
# usage: RunSkippableCases.sh EXECUTABLE [ARGUMENT...]
# Runs a GoogleTest executable whose cases may skip and passes its output through. It ends with the
# executable's own status when that is not 0, and with 77, which the CTest entry reads as skipped
# (SKIP_RETURN_CODE), only when the executable passed and a case skipped. CTest lets a skip, by
# pattern or by code, win over a failure of the same run, so the skip can only be decided here,
# where the run's status is known: a failing case, or a sanitizer report after the cases, fails
# the entry whatever else skipped. Each pattern of a --gtest_filter argument must match a case
# that ran: a pattern left behind by a case renamed or removed fails the entry, rather than
# passing it without a case.
set -u
output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
if ((status != 0)); then
  # (a run that ends with the skip code by itself failed all the same)
  exit $((status == 77 ? 1 : status))
fi
filter=
for argument in "${@:2}"; do
  if [[ $argument == --gtest_filter=* ]]; then
    filter=${argument#--gtest_filter=}
  fi
done
if [[ -n $filter ]]; then
  mapfile -t ran < <(sed -n 's/^\[ RUN      \] //p' "$output")
  # The positive patterns, before any "-"; GoogleTest's "*" and "?" are the shell's.
  IFS=: read -ra patterns <<<"${filter%%-*}"
  for pattern in "${patterns[@]}"; do
    matched=0
    for name in "${ran[@]}"; do
      # shellcheck disable=SC2053 # the pattern is meant to match as a pattern
      if [[ $name == $pattern ]]; then
        matched=1
        break
      fi
    done
    if ((!matched)); then
      echo "RunSkippableCases.sh: no case ran for the filter pattern $pattern" >&2
      exit 1
    fi
  done
fi
if grep -q '^\[  SKIPPED \]' "$output"; then
  exit 77
fi
exit 0
