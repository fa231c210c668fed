#!/usr/bin/env python3
# Another program reads the store while the real program has it open: the
# program starts on a copy of a sample store (a plain file, or a link to the
# file kept in another folder), and once its walk over every page has ended
# an MCP client saves 40 notes with create_note; the sqlite3 shell then opens
# the store, counts the notes and closes it, as a backup script would; 40
# more notes are saved, the shell counts again, and the program is killed
# (SIGKILL). Prints the notes answered as saved, what the shell counted each
# time and after the kill, and whether the store's -wal file was missing at
# any look while the program ran (a thread of its own looks again and again
# from the end of the walk to the kill).
#
# Run it in a network namespace of its own (only its loopback):
#   cold_store_bench --contacts=2000 --write-store=/tmp/store2k
#   unshare -rn bash -c 'ip link set lo up; python3 bench/store_other_reader.py build /tmp/store2k file 1'
import json, os, re, shutil, subprocess, sys, threading, time, urllib.request
build, sample, mode, run = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
root = f"/tmp/store-other-reader/run-{mode}-{run}"
shutil.rmtree(root, ignore_errors=True)
home = f"{root}/home"; data = f"{home}/.local/share/Quillmere/com.quillmere.mac"; conf = f"{home}/.config/Quillmere"
other = f"{root}/otherdisk"
os.makedirs(conf); os.makedirs(other); os.makedirs(data)
open(f"{conf}/com.quillmere.mac.conf", "w").write("[General]\nmcpServerEnabled=true\nstoreResetV1=true\n")
path = f"{data}/QuillmereMac.store"
if mode == "file":
    real = path
    shutil.copy(sample, real)
else:  # a link to the file
    real = f"{other}/QuillmereMac.store"
    shutil.copy(sample, real)
    os.symlink(real, path)
env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
           QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=root)
log = open(f"{root}/app.log", "w")
app = subprocess.Popen([f"{build}/quillmere"], env=env, stdout=log, stderr=subprocess.STDOUT)

def post(body, session=None):
    h = {"Content-Type": "application/json", "Accept": "application/json, text/event-stream"}
    if session: h["Mcp-Session-Id"] = session
    r = urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:23816/mcp", json.dumps(body).encode(), h), timeout=30)
    return r.headers.get("Mcp-Session-Id"), json.loads(r.read())

def tool(session, name, arguments, ident):
    _, r = post({"jsonrpc": "2.0", "id": ident, "method": "tools/call", "params": {"name": name, "arguments": arguments}}, session)
    return r["result"]

def shell_count():
    out = subprocess.run(["sqlite3", path, "SELECT count(*) FROM ContactNote;"], capture_output=True, text=True, timeout=60)
    return out.stdout.strip() or out.stderr.strip()

session = None
for _ in range(4000):
    try:
        session, _ = post({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"clientInfo": {"name": "store-other-reader"}}})
        break
    except Exception:
        time.sleep(0.005)
events = json.loads(tool(session, "list_events", {}, 2)["content"][0]["text"])
ev = (events.get("events") if isinstance(events, dict) else events)[0]
cs = json.loads(tool(session, "list_contacts", {"event_id": ev.get("id") or ev.get("event_id"), "limit": 50}, 3)["content"][0]["text"])
cs = cs.get("contacts", cs) if isinstance(cs, dict) else cs
ids = [c.get("id") or c.get("contact_id") for c in cs]
before = shell_count()
# The walk over every page ends a few seconds after the window shows.
deadline = time.time() + 60
while time.time() < deadline and not re.search("walk over every page of the store (found nothing|is not done)", open(f"{root}/app.log").read()):
    time.sleep(0.05)

missing = {"looks": 0, "without log": 0}
watching = True
def watch():
    while watching:
        missing["looks"] += 1
        if not os.path.exists(real + "-wal"): missing["without log"] += 1
        time.sleep(0.001)
watcher = threading.Thread(target=watch); watcher.start()
saved = 0
def save(n):
    global saved
    for i in range(n):
        r = tool(session, "create_note", {"contact_id": ids[(saved + i) % len(ids)], "text": f"note {saved + i} from the assistant"}, 100 + saved + i)
        if not r.get("isError"): saved += 1
save(40); first = shell_count()
save(40); second = shell_count()
watching = False; watcher.join()
app.kill(); app.wait(timeout=60)
after = shell_count()
walked = "found nothing" in open(f"{root}/app.log").read()
print(f"{mode} run {run}: walk passed {walked}; notes before {before}; answered as saved {saved}; "
      f"the shell counted {first} then {second}, after the kill {after}; "
      f"looks without the -wal while the program ran {missing['without log']} of {missing['looks']}")
