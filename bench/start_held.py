#!/usr/bin/python3
"""The built program started while its store cannot be used, nobody pressing anything unless said.

Three cases, each a fresh start of the program with its window (Xvfb and the accessibility bus, through the
a11y tool's session), over a copy of the sample store (cold_store_bench --write-store), in a process and
network and mount namespaces of its own:

  held  another process (a sqlite3 shell: PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE) holds the store from
        before the start for HOLD seconds (25). All the while the question is asked over AT-SPI, round after
        round (its window's name and states, its text, its buttons and their actions), each call timed. After
        the release: the seconds until the main window shows and until MCP list_events answers.
  quit  the same hold; the question's Quit is pressed over AT-SPI QUIT_AT seconds (8) after the start: the
        seconds until the program has ended, its status, and whether the store's bytes are as before.
  full  the program runs over a data folder on a small tmpfs, is killed (SIGKILL), the tmpfs is filled, and the
        program is started again: what its windows say in the first FULL_FOR seconds (10), and whether they
        name another copy running or a full disk; then the filler is removed: the seconds until the main window
        shows and MCP list_events answers.

    /usr/bin/python3 bench/start_held.py [--build build-bench] [--bin PROGRAM] [--cases held,quit,full] [--hold 25]

Run as root from the project's root; it needs the a11y tool (`../shared/tools/a11y` or $A11Y_DIR) and its
Debian packages, sqlite3, and the Release build with the benchmarks (`quillmere`, `bench/cold_store_bench`).
"""

import argparse
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.environ.get('A11Y_DIR') or os.path.join(ROOT, '..', 'shared', 'tools', 'a11y'))
import a11y  # noqa: E402

QUESTION = 'Quillmere cannot open its store'
DATA = os.path.join('.local', 'share', 'Quillmere', 'com.quillmere.mac')


class StartSession(a11y.Session):
    """The a11y session, taking the application as started once any of its windows shows (a question, too)."""

    def wait_app(self, timeout=30):
        pa = a11y._atspi()
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.alive():
                raise a11y.UIError('the application exited with code %s' % self.app_proc.returncode)
            try:
                desk = pa.Registry.getDesktop(0)
                for i in range(desk.childCount):
                    a = desk.getChildAtIndex(i)
                    if a is not None and a.get_process_id() == self.app_proc.pid:
                        node = a11y.Node(a, self)
                        if any(c.has('showing') for c in node.children):
                            self._app = node
                            return node
            except Exception:
                pass
            time.sleep(0.05)
        raise a11y.UIError('no window of the application within %ss' % timeout)


def sha(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


class Holder:
    """Another process holding the store: a sqlite3 shell in exclusive locking mode, inside BEGIN EXCLUSIVE."""

    def __init__(self, store):
        self.p = subprocess.Popen(['sqlite3', store], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        self.p.stdin.write('PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\n'
                           "SELECT 'held';\n")
        self.p.stdin.flush()
        while 'held' not in self.p.stdout.readline():
            pass

    def release(self):
        if self.p.poll() is None:
            self.p.stdin.write('ROLLBACK;\n.quit\n')
            self.p.stdin.close()
            self.p.wait(timeout=10)


def timed(call):
    t = time.time()
    value = call()
    return value, time.time() - t


def ask_question(s):
    """One round of AT-SPI calls on the question: the longest call, and whether it was found."""
    longest = 0.0
    windows, d = timed(lambda: s.app.children)
    longest = max(longest, d)
    for w in windows:
        name, d = timed(lambda: w.name)
        longest = max(longest, d)
        if name != QUESTION:
            continue
        _, d = timed(w.states)
        longest = max(longest, d)
        for n in w.find_all(role=('label', 'push button')):
            for call in (lambda: n.text, n.states, n.actions):
                _, d = timed(call)
                longest = max(longest, d)
        return longest, True
    return longest, False


def question_text(s):
    for w in s.app.children:
        if w.name == QUESTION:
            return ' '.join(n.text or n.name for n in w.find_all(role='label'))
    return ''


def wait_window_and_mcp(s, since, limit):
    """Seconds after since until the main window shows, and until list_events answers (None: not within limit)."""
    shown = answered = None
    events = None
    while time.time() < since + limit and (shown is None or answered is None):
        if shown is None:
            try:
                if any(w.role == 'frame' and w.name == 'Quillmere' and w.has('showing') for w in s.app.children):
                    shown = time.time() - since
            except Exception:
                pass
        if answered is None:
            try:
                s._mcp_sid = None
                listed = s.tool('list_events')
                events = len(listed) if isinstance(listed, list) else listed
                answered = time.time() - since
            except Exception:
                pass
        time.sleep(0.1)
    return shown, answered, events


def prepare(home, sample):
    data = os.path.join(home, DATA)
    os.makedirs(data, exist_ok=True)
    shutil.copy(sample, os.path.join(data, 'QuillmereMac.store'))
    return os.path.join(data, 'QuillmereMac.store')


def end(s):
    if s.alive():
        s.app_proc.send_signal(signal.SIGTERM)
        try:
            return s.app_proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            s.app_proc.kill()
            return 'killed'
    return s.app_proc.returncode


def case_held(binary, sample, hold, quit_at=None):
    home = tempfile.mkdtemp(prefix='start-held-')
    store = prepare(home, sample)
    before = sha(store)
    holder = Holder(store)
    held_at = time.time()
    s = StartSession(binary, home=home, settings={'storeResetV1': 'true'})
    try:
        s.start()
        longest, rounds, asked_at = 0.0, 0, None
        while time.time() < held_at + hold:
            if quit_at is not None and time.time() >= held_at + quit_at:
                break
            d, found = ask_question(s)
            if found:
                rounds += 1
                longest = max(longest, d)
                asked_at = asked_at or time.time()
            time.sleep(0.05)
        if quit_at is not None:
            pressed = time.time()
            s.find('push button', 'Quit', within=s.window(QUESTION)).press()
            try:
                status = s.app_proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                status = 'still running after 30 s'
            ended = time.time() - pressed
            holder.release()
            print('quit: Quit pressed %.1f s after the start; ended %.2f s later, status %s; store %s; '
                  'AT-SPI before it: %d rounds, longest call %.3f s'
                  % (pressed - held_at, ended, status, 'unchanged' if sha(store) == before else 'CHANGED', rounds,
                     longest))
            return
        text = question_text(s)
        holder.release()
        released = time.time()
        shown, answered, events = wait_window_and_mcp(s, released, 30)
        print('held: question shown %.1f s after the start (%s); %d rounds of AT-SPI calls on it, the longest call '
              '%.3f s; after the release: window %s, list_events %s (%s events); status after SIGTERM %s'
              % ((asked_at or released) - held_at, text[:120].replace('\n', ' '), rounds, longest,
                 '%.1f s' % shown if shown is not None else 'not within 30 s',
                 '%.1f s' % answered if answered is not None else 'not within 30 s', events, end(s)))
    finally:
        holder.release()
        s.stop()
        shutil.rmtree(home, ignore_errors=True)


def case_full(binary, sample, full_for):
    home = tempfile.mkdtemp(prefix='start-full-')
    data = os.path.join(home, DATA)
    os.makedirs(data, exist_ok=True)
    size = os.path.getsize(sample) + 8 * 1024 * 1024
    subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%d' % size, 'tmpfs', data], check=True)
    prepare(home, sample)
    s = StartSession(binary, home=home, settings={'storeResetV1': 'true'})
    filler = os.path.join(data, 'filler')
    try:
        s.start()
        s.window('Quillmere', role='frame', timeout=30)
        s.app_proc.kill()
        s.app_proc.wait()
        left = sorted(os.listdir(data))
        with open(filler, 'wb') as f:
            try:
                while True:
                    f.write(b'\0' * 65536)
                    f.flush()
            except OSError:
                pass
        # Started again in the same session; its windows are looked at from the start on.
        started = time.time()
        s._app = None
        s._mcp_sid = None
        s.app_proc = s._spawn('app', [s.binary] + s.app_args)
        texts = set()
        while time.time() < started + full_for:
            try:
                if s._app is None:
                    s.wait_app(timeout=0.5)
                for w in s.app.children:
                    if w.has('showing'):
                        texts.add((w.name, ' '.join(n.text or n.name for n in w.find_all(role='label'))))
            except Exception:
                pass
            time.sleep(0.2)
        os.remove(filler)
        freed = time.time()
        shown, answered, events = wait_window_and_mcp(s, freed, 30)
        said = ' | '.join('%s: %s' % t for t in sorted(texts))
        print('full: left by SIGKILL: %s; the windows said: %s' % (' '.join(left), said.replace('\n', ' ')[:400]))
        print('full: another copy named: %s; the disk named full: %s; after the space was freed: window %s, '
              'list_events %s (%s events); status after SIGTERM %s'
              % ('yes' if 'already runs' in said else 'no', 'yes' if 'the disk is full' in said else 'no',
                 '%.1f s' % shown if shown is not None else 'not within 30 s',
                 '%.1f s' % answered if answered is not None else 'not within 30 s', events, end(s)))
    finally:
        s.stop()
        subprocess.run(['umount', data])
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(ROOT, 'build-bench'))
    ap.add_argument('--cases', default='held,quit,full')
    ap.add_argument('--hold', type=float, default=25)
    ap.add_argument('--quit-at', type=float, default=8)
    ap.add_argument('--full-for', type=float, default=10)
    ap.add_argument('--contacts', type=int, default=50000)
    ap.add_argument('--bin', help='the program to start (default: quillmere of --build)')
    ap.add_argument('--one', help=argparse.SUPPRESS)     # one case, in a process of its own
    ap.add_argument('--sample', help=argparse.SUPPRESS)  # the sample store it runs over
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    if args.one:
        # The accessibility bus is one per process: each case has a process (and namespaces) of its own.
        a11y.enter_netns(mount=True)
        binary = os.path.abspath(args.bin or os.path.join(build, 'quillmere'))
        if args.one == 'held':
            case_held(binary, args.sample, args.hold)
        elif args.one == 'quit':
            case_held(binary, args.sample, args.hold, quit_at=args.quit_at)
        elif args.one == 'full':
            case_full(binary, args.sample, args.full_for)
        return
    work = tempfile.mkdtemp(prefix='start-held-store-')
    try:
        sample = os.path.join(work, 'store')
        subprocess.run([os.path.join(build, 'bench', 'cold_store_bench'), '--contacts=%d' % args.contacts,
                        '--write-store=' + sample], check=True, stdout=subprocess.DEVNULL)
        print('machine: %d cores; load average %s' % (os.cpu_count(), ' '.join(open('/proc/loadavg').read().split()[:3])),
              flush=True)
        for case in args.cases.split(','):
            subprocess.run([sys.executable, os.path.abspath(__file__), '--one', case, '--sample', sample,
                            '--build', build, '--bin', os.path.abspath(args.bin or os.path.join(build, 'quillmere')),
                            '--hold', str(args.hold), '--quit-at', str(args.quit_at),
                            '--full-for', str(args.full_for)])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
