#!/usr/bin/env bash
# Runs every benchmark executable under the build's bench folder and prints its report.
set -uo pipefail
build="${1:-build}"
status=0
found=0
while IFS= read -r exe; do
  found=1
  echo "== $(basename "$exe")"
  "$exe" || status=1
done < <(find "$build/bench" -type f -executable -name 'bench_*' 2>/dev/null | sort)
[ "$found" = 1 ] || echo "No benchmarks are built yet."
exit $status
