#!/usr/bin/env bash
# Measurements (not tests): builds the optimised benchmark build and pnx.dll, then prints one
# table of every gateway operation against the same runtime calls made directly by a game:
#   - time per call, each way, and their ratio (Google Benchmark, medians of 3 runs);
#   - instructions per call, each way, and what the gateway adds (valgrind --tool=callgrind;
#     counts repeat exactly where times do not);
#   - heap blocks the gateway adds per call (a replaced operator new), and whether file data went
#     to Steam at the game's own address;
# failure and refusal paths are counted but not timed. Then the size and imports of pnx.dll.
# The stand-in's recording is off throughout; what it allocates for itself is in both columns
# and cancels out.
#   scripts/bench.sh [--benchmark_min_time=SECONDS]   extra arguments go to Google Benchmark
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/bench/results
rm -rf "$out" && mkdir -p "$out/callgrind"

# step WHAT LOG COMMAND...: runs a step with its output kept in LOG; when it fails, that output
# is shown and the script stops with a message saying which step failed.
step() {
  local what=$1 log=$2 status=0
  shift 2
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "bench: $what failed (exit status $status): $*" >&2
    exit 1
  fi
}
# Anything else that fails says where.
trap 'echo "bench: failed at scripts/bench.sh line $LINENO" >&2' ERR

mkdir -p build/bench
step "installing dependencies" "$out/deps.log" scripts/install_deps.sh
step "configuring the bench build" "$out/build.log" cmake --preset bench
step "building the benchmarks" "$out/build.log" cmake --build --preset bench
step "configuring the win32 build" "$out/build.log" cmake --preset win32
step "building pnx.dll" "$out/build.log" cmake --build --preset win32 --target pnx pnx_client pnx_flat
step "configuring the win64 build" "$out/build.log" cmake --preset win64
step "building the 64-bit pnx.dll" "$out/build.log" cmake --build --preset win64 --target pnx
probe=build/bench/bench/gateway_probe

echo "bench: timing (Google Benchmark)..."
step "timing (gateway_bench)" "$out/times.txt" build/bench/bench/gateway_bench \
  --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
  --benchmark_out="$out/times.json" --benchmark_out_format=json "$@"
echo "bench: counting heap allocations..."
step "counting allocations (gateway_probe allocations)" "$out/allocations.tsv" \
  "$probe" allocations
echo "bench: counting instructions (valgrind --tool=callgrind)..."
step "counting instructions (callgrind)" "$out/callgrind.log" valgrind --tool=callgrind \
  --callgrind-out-file="$out/callgrind/out.%p" "$probe" instructions

python3 - "$out" <<'PY'
import glob, json, os, sys
out = sys.argv[1]

times = {}
for entry in json.load(open(os.path.join(out, "times.json")))["benchmarks"]:
    if entry.get("aggregate_name") == "median":
        times[entry["run_name"]] = entry["cpu_time"]

rows = []
with open(os.path.join(out, "allocations.tsv")) as tsv:
    header = tsv.readline().rstrip("\n").split("\t")
    for line in tsv:
        rows.append(dict(zip(header, line.rstrip("\n").split("\t"))))

instructions = {}
for path in glob.glob(os.path.join(out, "callgrind", "out.*.*")):
    name = total = None
    for line in open(path):
        prefix = "desc: Trigger: Client Request: "
        if line.startswith(prefix):
            name = line[len(prefix):].strip()
        elif line.startswith("totals: "):
            total = int(line.split()[1])
    if name:
        instructions[name] = total

print()
print("%-36s %9s %9s %6s | %9s %9s %7s | %7s %7s %6s" % (
    "operation", "gw ns", "direct ns", "ratio", "gw instr", "dir instr", "added",
    "allocs+", "bytes+", "data"))
print("-" * 122)
for row in rows:
    name, calls = row["case"], int(row["calls"])
    gw_t, dir_t = times.get(name + "/gateway"), times.get(name + "/direct")
    timing = ("%9.1f %9.1f %6.2f" % (gw_t, dir_t, gw_t / dir_t)) if gw_t and dir_t else \
        "%9s %9s %6s" % ("-", "-", "-")
    gw_i = instructions[name + "|gateway"] / calls
    dir_i = instructions[name + "|direct"] / calls
    added_blocks = (int(row["gateway_blocks"]) - int(row["direct_blocks"])) / calls
    added_bytes = (int(row["gateway_bytes"]) - int(row["direct_bytes"])) / calls
    print("%-36s %s | %9.1f %9.1f %7.1f | %7g %7g %6s" % (
        name, timing, gw_i, dir_i, gw_i - dir_i, added_blocks, added_bytes, row["data"]))
print()
print("gw/dir ns: median CPU time per call; ratio = gateway / direct. instr: instructions per "
      "call; added = gateway - direct.")
print("allocs+/bytes+: heap blocks and bytes per call that the gateway path allocates beyond "
      "the direct one; data: the game's buffer reached Steam unchanged (0 bytes copied).")
PY

echo
echo "state folder listing (GetFileCount, then GetFileNameAndSize of every index):"
step "the listing benchmark" "$out/listing.txt" build/bench/bench/state_listing_bench 1000 10000
sed 's/^/  /' "$out/listing.txt"

echo
echo "state folder shared with another process (the change counter: a listing is read again only"
echo "when another process changed the folder):"
step "the sharing benchmark" "$out/sharing.txt" build/bench/bench/state_sharing_bench 2000 21
sed 's/^/  /' "$out/sharing.txt"

# Every build of pnx.dll: for runtimes up to SDK 1.36, for SDK 1.37 (sdk-1.37/), the flat build
# (sdk-1.6x/), and the 64-bit flat build.
for build in "win32 pnx.dll pnx_dll_binary accessors i686" \
  "win32 sdk-1.37/pnx.dll pnx_dll_binary_client client i686" \
  "win32 sdk-1.6x/pnx.dll pnx_dll_binary_flat flat i686" \
  "win64 pnx.dll pnx_dll_binary flat x86_64"; do
  set -- $build
  dll=build/$1/bin/$2
  echo
  echo "$2 ($1): $(stat -c %s "$dll") bytes"
  python3 tests/binary/check_pnx_dll.py --dll "$dll" --binding "$4" \
    --objects "build/$1/tests/binary/$3_objects.txt" \
    --objdump "$5-w64-mingw32-objdump" --nm "$5-w64-mingw32-nm" | sed 's/^/  /'
done
