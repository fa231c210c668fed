#!/usr/bin/env bash
# How many of the phone's messages are taken up per second, in a build:
# event_import_bench's BM_PhoneIntake (the sync service over the loopback
# peer link, in one process, no window) RUNS times each, and the built
# program with its window open (bench/full_disk.sh's intake cases) RUNS
# times; then the median of each case. The raw output is kept in OUT.
#
#   taskset -c 2-7 bench/phone_intake.sh [BUILD_DIR] [RUNS] [OUT]
#
# BUILD_DIR (default build-bench) holds `quillmere`, `bench/event_import_bench`
# and `bench/full_disk_phone`; RUNS defaults to 3; OUT to a new folder in
# /tmp. The temporary folder (TMPDIR, /tmp) must be on the disk measured,
# not a tmpfs: the store and the list of events to ask again are synced
# there. Needs what bench/full_disk.sh needs, and root for its namespaces.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-bench}" && pwd)
runs=${2:-3}
out=${3:-$(mktemp -d /tmp/phone_intake.XXXXXX)}
mkdir -p "$out"
echo "build: $build ($(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo '?')); output in $out"
echo "machine: $(nproc) cores of $(nproc --all), $(lscpu | sed -n 's/^Model name: *//p'), $(df -T "${TMPDIR:-/tmp}" | awk 'NR==2 {print $2}') temporary folder"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

"$build/bench/event_import_bench" --benchmark_filter=BM_PhoneIntake --benchmark_repetitions="$runs" \
    --benchmark_out="$out/in_process.json" >"$out/in_process.txt" 2>&1
echo "load average after the in-process runs: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq 1 "$runs"); do
    bash "$here/bench/full_disk.sh" "$build" intake >"$out/program-$run.txt" 2>&1
    echo "load average after the program's run $run: $(cut -d' ' -f1-3 /proc/loadavg)"
done

/usr/bin/python3 - "$out" "$runs" <<'PY'
import json, re, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])

def med(values):
    return statistics.median(values) if values else float('nan')

print('\nIn process (BM_PhoneIntake), median of %d:' % runs)
print('| case | messages | seconds | messages/s | first quarter /s | last quarter /s |')
print('|---|---|---|---|---|---|')
rows = {}
for b in json.load(open(out + '/in_process.json'))['benchmarks']:
    if b.get('run_type') != 'iteration' or 'error_occurred' in b and b['error_occurred']:
        continue
    rows.setdefault(b['label'], []).append(b)
for label, bs in rows.items():
    print('| %s | %d | %.2f | %.1f | %.1f | %.1f |' % (
        label, bs[0]['messages'], med([b['real_time'] / 1000 for b in bs]), med([b['msgs_per_s'] for b in bs]),
        med([b['first_q_per_s'] for b in bs]), med([b['last_q_per_s'] for b in bs])))

print('\nThe built program, its window open (full_disk.sh intake), median of %d:' % runs)
print('| case | messages | seconds | messages/s | first quarter /s | last quarter /s | verdicts |')
print('|---|---|---|---|---|---|---|')
cases = {}
for run in range(1, runs + 1):
    case = None
    for line in open('%s/program-%d.txt' % (out, run), errors='replace'):
        if line.startswith('== '):
            case = line[3:].strip()
            cases.setdefault(case, {'s': [], 'all': [], 'first': [], 'last': [], 'n': 0, 'verdicts': []})
        elif case and (m := re.match(r'stored: (\d+) of the (\d+) messages in ([\d.]+) s', line)):
            cases[case]['n'] = int(m.group(2))
            cases[case]['s'].append(float(m.group(3)))
        elif case and (m := re.match(r'messages per second: ([\d.]+) over the burst; ([\d.]+) in its first quarter, ([\d.]+) in its last', line)):
            cases[case]['all'].append(float(m.group(1)))
            cases[case]['first'].append(float(m.group(2)))
            cases[case]['last'].append(float(m.group(3)))
        elif case and line.startswith('verdict: '):
            cases[case]['verdicts'].append(line.split()[1])
for case, c in cases.items():
    print('| %s | %d | %.2f | %.1f | %.1f | %.1f | %s |' % (
        case, c['n'], med(c['s']), med(c['all']), med(c['first']), med(c['last']), ' '.join(c['verdicts'])))
PY
