#!/usr/bin/env bash
# The parser fuzz targets at length: each of settings.txt, achievements.txt, folder.lock's change
# counter, steam_appid.txt and cloud and disk names fuzzed for SECONDS (default 600), one after
# another, starting from its committed seeds and what earlier runs found (build/fuzz/fuzz/
# corpus_TARGET/). Prints each target's runs and runs a second; a failing input is written to
# build/fuzz/fuzz/TARGET-crash-* and the script goes on with the next target, then fails.
#   scripts/fuzz_long.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
targets=(settings achievements change_counter app_id cloud_names)
cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target "${targets[@]/%/_fuzzer}"

out=build/fuzz/fuzz
failed=()
for target in "${targets[@]}"; do
  found="$out/corpus_$target"
  mkdir -p "$found"
  log="$out/fuzz_long_$target.log"
  status=0
  "$out/${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=1024 -malloc_limit_mb=64 -print_final_stats=1 \
    -artifact_prefix="$out/$target-" "$found" "fuzz/corpus_$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if [[ $status -eq 0 ]]; then
    printf '%-16s %12s runs  %8s runs/s\n' "$target" "${runs:-?}" "${speed:-?}"
  else
    failed+=("$target")
    printf '%-16s FAILED after %s runs: %s\n' "$target" "${runs:-?}" \
      "$(grep -m1 -E 'invariant broken|ERROR' "$log" || echo "see $log")"
    grep -m1 'Test unit written to' "$log" || true
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "failed: ${failed[*]} (logs in $out/fuzz_long_TARGET.log)" >&2
  exit 1
fi
