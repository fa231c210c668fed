#!/usr/bin/python3
"""The built program while another program holds its store.

Another process (this script, through Python's sqlite3) holds the store in
an exclusive transaction (BEGIN EXCLUSIVE) for HOLD seconds (20 by default)
while the paired phone (bench/phone_changes, the scripted test peer) sends
two contact changes and an assistant makes two MCP writes (create_note):
one early in the hold, one a few seconds before its end. All the while it
asks the window over AT-SPI (the main window's extents, its child count)
and the MCP server (ping), one after the other, and prints the longest
answer of each during the hold. After the release it prints how soon the
phone's changes were stored, how often each was applied (the log's
"Delta contact merged" lines, and the stored titles), what each MCP write
was answered, and whether its note is stored (once) or not at all, a few
seconds on. Then it ends the program with SIGTERM and prints its status.

Everything runs in network and mount namespaces of its own (only their
loopback, a private system bus with avahi-daemon for the peer link's
announcement), with a private D-Bus session, a throwaway keyring, Xvfb
and the accessibility bus, in a throwaway HOME (the a11y tool's Session).

    /usr/bin/python3 bench/store_held.py [--build build-bench] [--hold 20] [--contacts 50000]

BUILD holds `quillmere`, `bench/cold_store_bench` and `bench/phone_changes`
(cmake -DQM_BUILD_BENCH=ON). The a11y tool is looked for in $A11Y_DIR, else
in ../shared/tools/a11y beside the checkout. Needs python3-pyatspi,
gir1.2-atspi-2.0, at-spi2-core, xvfb, gnome-keyring, avahi-daemon, sqlite3.
"""

import argparse
import http.client
import json
import os
import re
import sqlite3
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get('A11Y_DIR') or os.path.join(os.path.dirname(ROOT), 'shared', 'tools', 'a11y'))
import a11y  # noqa: E402


def mcp_post(body, session=None, timeout=60):
    """One JSON-RPC request; (seconds, decoded answer or None, session id)."""
    headers = {'Content-Type': 'application/json', 'Accept': 'application/json, text/event-stream'}
    if session:
        headers['Mcp-Session-Id'] = session
    t0 = time.monotonic()
    c = http.client.HTTPConnection('127.0.0.1', a11y.MCP_PORT, timeout=timeout)
    try:
        c.request('POST', '/mcp', json.dumps(body), headers)
        r = c.getresponse()
        data = r.read().decode('utf-8', 'replace')
        sid = r.getheader('Mcp-Session-Id')
    finally:
        c.close()
    return time.monotonic() - t0, (json.loads(data) if data.strip() else None), sid


def tool_text(answer):
    try:
        return answer['result']['content'][0]['text']
    except (TypeError, KeyError, IndexError):
        return repr(answer)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(ROOT, 'build-bench'))
    ap.add_argument('--hold', type=float, default=20.0)
    ap.add_argument('--contacts', type=int, default=50000)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    a11y.enter_netns(mount=True)

    session = a11y.Session(os.path.join(build, 'quillmere'), mdns=True, settings={'storeResetV1': 'true'})
    data = os.path.join(session.home, '.local', 'share', 'Quillmere', 'com.quillmere.mac')
    os.makedirs(data, exist_ok=True)
    store = os.path.join(data, 'QuillmereMac.store')
    subprocess.run([os.path.join(build, 'bench', 'cold_store_bench'), '--contacts=%d' % args.contacts,
                    '--write-store=' + store], check=True, stdout=subprocess.DEVNULL)
    look = sqlite3.connect(store)
    # Two contacts of one event, as stored, and one of another event for the notes.
    first = look.execute('SELECT event FROM Contact ORDER BY Z_PK LIMIT 1').fetchone()[0]
    changed = look.execute('SELECT c.id, c.syncID, c.firstName, c.lastName, c.company, e.id FROM Contact c '
                           'JOIN Event e ON e.Z_PK = c.event WHERE c.event = ? ORDER BY c.Z_PK LIMIT 2',
                           (first,)).fetchall()
    note_contact = look.execute('SELECT id FROM Contact WHERE event != ? LIMIT 1', (first,)).fetchone()[0]
    look.close()
    # The phone fills in a title the contacts lack.
    clear = sqlite3.connect(store)
    clear.executemany('UPDATE Contact SET title = NULL WHERE id = ?', [(c[0],) for c in changed])
    clear.commit()
    clear.close()
    event = changed[0][5]
    marks = ['Held-%d-%d' % (os.getpid(), i) for i in range(len(changed))]
    print('store: %d contacts; machine: %d cores, load average %s' %
          (args.contacts, os.cpu_count(), open('/proc/loadavg').read().split()[:3]))

    phone = None
    try:
        session.start()
        log = os.path.join(session.log_dir, 'app.log')
        window = session.main_window()
        # The phone is bonded (its key in the program's keyring) and reconnects.
        subprocess.run([os.path.join(build, 'bench', 'phone_changes'), 'bond'], env=session.env, check=True)
        # The menu's items are enabled as it opens: it is opened first.
        session.find('menu item', 'Sync').do()
        reconnect = session.find('menu item', 'Reconnect', showing=None)
        session.wait_until(lambda: reconnect.enabled, 10, 'Reconnect to be enabled')
        reconnect.do()
        ports = session.wait_until(lambda: session.listening_ports(), 30, 'the peer listener')
        _, _, mcp_session = mcp_post({'jsonrpc': '2.0', 'id': 1, 'method': 'initialize',
                                      'params': {'protocolVersion': '2025-03-26', 'capabilities': {},
                                                 'clientInfo': {'name': 'store-held', 'version': '1'}}})
        mcp_post({'jsonrpc': '2.0', 'method': 'notifications/initialized'}, mcp_session)

        def atspi_round():
            t0 = time.monotonic()
            window.acc.queryComponent().getExtents(0)
            window.acc.childCount
            return time.monotonic() - t0

        writes = []

        def write(text, at):
            t0 = time.monotonic()
            seconds, answer, _ = mcp_post({'jsonrpc': '2.0', 'id': 7, 'method': 'tools/call',
                                           'params': {'name': 'create_note',
                                                      'arguments': {'contact_id': note_contact, 'text': text}}},
                                          mcp_session)
            writes.append((text, at, t0 - hold_start, seconds, tool_text(answer)))

        holder = sqlite3.connect(store, isolation_level=None, timeout=30)
        holder.execute('BEGIN EXCLUSIVE')
        hold_start = time.monotonic()
        phone = subprocess.Popen([os.path.join(build, 'bench', 'phone_changes'), 'send', '--port', str(ports[0]),
                                  '--event', event, '--stay', str(args.hold + 30)]
                                 + sum((['--contact', ','.join(list(map(str, c[:5])) + [m])]
                                        for c, m in zip(changed, marks)), []),
                                 stdout=subprocess.PIPE, text=True)
        early = threading.Thread(target=write, args=('Early %s' % marks[0], 'early'))
        late = threading.Thread(target=write, args=('Late %s' % marks[0], 'late'))
        longest_atspi = longest_ping = 0.0
        asked = 0
        while time.monotonic() - hold_start < args.hold:
            since = time.monotonic() - hold_start
            if since > 2 and early.ident is None:
                early.start()
            if since > args.hold - 3 and late.ident is None:
                late.start()
            longest_atspi = max(longest_atspi, atspi_round())
            seconds, _, _ = mcp_post({'jsonrpc': '2.0', 'id': 2, 'method': 'ping'}, mcp_session)
            longest_ping = max(longest_ping, seconds)
            asked += 1
            time.sleep(0.05)
        holder.execute('ROLLBACK')
        holder.close()
        released = time.monotonic()
        print('held %.1f s: %d rounds of questions; longest AT-SPI answer %.3f s, longest MCP ping %.3f s' %
              (released - hold_start, asked, longest_atspi, longest_ping))
        print('the phone: %s' % '; '.join(phone.stdout.readline().strip() for _ in changed))

        def stored_titles():
            look = sqlite3.connect('file:%s?mode=ro' % store, uri=True)
            try:
                return [look.execute('SELECT title FROM Contact WHERE id = ?', (c[0],)).fetchone()[0] for c in changed]
            finally:
                look.close()
        applied = None
        while time.monotonic() - released < 30:
            if stored_titles() == marks:
                applied = time.monotonic() - released
                break
            time.sleep(0.05)
        early.join()
        late.join()
        time.sleep(3)
        text = open(log, errors='replace').read()
        print('phone changes stored: %s; "Delta contact merged" lines: %d; "Delta contact waits" lines: %d' %
              ('%.2f s after the release' % applied if applied is not None else 'not within 30 s',
               text.count('Delta contact merged'), text.count('Delta contact waits')))
        look = sqlite3.connect('file:%s?mode=ro' % store, uri=True)
        for text_written, at, started, seconds, answer in sorted(writes, key=lambda w: w[2]):
            notes = look.execute('SELECT count(*) FROM ContactNote WHERE textContent = ?', (text_written,)).fetchone()[0]
            print('MCP write (%s, %.1f s into the hold): answered after %.2f s: %s; notes stored with its text 3 s '
                  'after the release: %d' % (at, started, seconds, answer[:160], notes))
        look.close()
        print('log lines on the lock: %s' % sorted(set(re.findall(
            r'(A write waits on its connection[^\n]*|Another program holds the store[^\n;]*)', text)))[:4])
        session.app_proc.terminate()
        status = session.app_proc.wait(timeout=30)
        print('ended with status %d after SIGTERM' % status)
    finally:
        if phone and phone.poll() is None:
            phone.terminate()
            phone.wait()
        session.stop()
        session.cleanup()


if __name__ == '__main__':
    main()
