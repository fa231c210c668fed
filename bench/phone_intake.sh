#!/usr/bin/env bash
# How many of the phone's messages are taken up per second, in a build:
# event_import_bench's BM_PhoneIntake (the sync service over the loopback
# peer link, in one process, no window) RUNS times each, and the built
# program with its window open (bench/full_disk.sh's intake cases) RUNS
# times; then the median of each case. The raw output is kept in OUT.
#
#   taskset -c 2-7 bench/phone_intake.sh [BUILD_DIR] [RUNS] [OUT] [WHAT]
#
# BUILD_DIR (default build-bench) holds `quillmere`, `bench/event_import_bench`
# and `bench/full_disk_phone`; RUNS defaults to 3; OUT to a new folder in
# /tmp; WHAT is both (default), in-process, program or summary (what is not
# run is read from OUT when there: one part can be run again alone, or the
# medians of OUT printed again). The temporary folder (TMPDIR, /tmp) must be on the disk measured,
# not a tmpfs: the store and the list of events to ask again are synced
# there. Needs what bench/full_disk.sh needs, and root for its namespaces.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-bench}" && pwd)
runs=${2:-3}
out=${3:-$(mktemp -d /tmp/phone_intake.XXXXXX)}
what=${4:-both}
case $what in both | in-process | program | summary) ;; *) echo "phone_intake: WHAT is both, in-process, program or summary" >&2; exit 2 ;; esac
mkdir -p "$out"
echo "build: $build ($(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo '?')); output in $out"
echo "machine: $(nproc) cores of $(nproc --all), $(lscpu | sed -n 's/^Model name: *//p'), $(df -T "${TMPDIR:-/tmp}" | awk 'NR==2 {print $2}') temporary folder"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# What one synced write costs on the disk measured now: the rates follow it.
sync_cost() {
    local file seconds
    file=$(mktemp "${TMPDIR:-/tmp}/phone_intake_sync.XXXXXX")
    seconds=$(dd if=/dev/zero of="$file" bs=4k count=200 oflag=dsync 2>&1 | sed -n 's/.* copied, \([0-9.]*\) s.*/\1/p')
    rm -f "$file"
    echo "a synced 4 KB write ($1): $(awk -v s="$seconds" 'BEGIN { printf "%.2f ms", s * 1000 / 200 }') (dd oflag=dsync, 200 writes)"
}

if [ "$what" = both ] || [ "$what" = in-process ]; then
    sync_cost "before the in-process runs"
    "$build/bench/event_import_bench" --benchmark_filter=BM_PhoneIntake --benchmark_repetitions="$runs" \
        --benchmark_out="$out/in_process.json" >"$out/in_process.txt" 2>&1
    echo "load average after the in-process runs: $(cut -d' ' -f1-3 /proc/loadavg)"
    sync_cost "after them"
    # The syncs of one run of three cases, by file (strace slows the run;
    # its time is not taken).
    if command -v strace >/dev/null; then
        for case in 0 1 2; do
            strace -f -y -e trace=fdatasync,fsync -o "$out/syncs-$case.txt" "$build/bench/event_import_bench" \
                --benchmark_filter="BM_PhoneIntake/$case/" >/dev/null 2>&1
        done
    fi
fi
if [ "$what" = both ] || [ "$what" = program ]; then
    for run in $(seq 1 "$runs"); do
        bash "$here/bench/full_disk.sh" "$build" intake >"$out/program-$run.txt" 2>&1
        echo "load average after the program's run $run: $(cut -d' ' -f1-3 /proc/loadavg)"
        sync_cost "after it"
    done
fi

/usr/bin/python3 - "$out" "$runs" <<'PY'
import json, os, re, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])

def med(values):
    return statistics.median(values) if values else float('nan')

print('\nIn process (BM_PhoneIntake), median of %d:' % runs)
print('| case | messages | seconds | messages/s | first quarter /s | last quarter /s |')
print('|---|---|---|---|---|---|')
rows = {}
for b in (json.load(open(out + '/in_process.json'))['benchmarks'] if os.path.exists(out + '/in_process.json') else []):
    if b.get('run_type') != 'iteration' or 'error_occurred' in b and b['error_occurred']:
        continue
    rows.setdefault(b['label'], []).append(b)
for label, bs in rows.items():
    print('| %s | %d | %.2f | %.1f | %.1f | %.1f |' % (
        label, bs[0]['messages'], med([b['real_time'] / 1000 for b in bs]), med([b['msgs_per_s'] for b in bs]),
        med([b['first_q_per_s'] for b in bs]), med([b['last_q_per_s'] for b in bs])))

print('\nSyncs (fdatasync, fsync) of one run, by file:')
print('| case | messages | the list of events to ask again | the store\'s log | the store | the folder | per message |')
print('|---|---|---|---|---|---|---|')
for case, (label, messages) in enumerate([('merges', 400), ('deltas', 1200), ('new400', 400)]):
    try:
        text = open('%s/syncs-%d.txt' % (out, case), errors='replace').read()
    except OSError:
        continue
    files = re.findall(r'f(?:data)?sync\(\d+<([^>]*)>', text)
    count = lambda test: sum(1 for f in files if test(f))
    lst = count(lambda f: 'events_to_ask_again' in f)
    wal = count(lambda f: f.endswith('.store-wal'))
    store = count(lambda f: f.endswith('.store') or f.endswith('.store-journal'))
    folder = len(files) - lst - wal - store
    print('| %s | %d | %d | %d | %d | %d | %.1f |' % (label, messages, lst, wal, store, folder, len(files) / messages))

print('\nThe built program, its window open (full_disk.sh intake), median of %d:' % runs)
print('| case | messages | seconds | messages/s | first quarter /s | last quarter /s | verdicts |')
print('|---|---|---|---|---|---|---|')
cases = {}
for run in range(1, runs + 1):
    case = None
    if not os.path.exists('%s/program-%d.txt' % (out, run)):
        continue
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
