#!/usr/bin/env python3
# A store reached through a symbolic link, written from the first MCP answer
# while the walk over every page runs: the real program (a Release build) on
# a copy of a sample store kept in another folder, with the data folder's
# store a link to the file ("file") or the data folder itself a link
# ("folder"). Four clients call create_note for 22 s from the first answer,
# then the program gets SIGTERM. Prints the writes answered and refused,
# whether the walk passed, whether the store was called damaged, and whether
# a note of damage was left beside it.
#
# Run it in a network namespace of its own (only its loopback):
#   cold_store_bench --contacts=50000 --write-store=/tmp/store50k
#   unshare -rn bash -c 'ip link set lo up; python3 bench/store_link_writes.py build-bench /tmp/store50k file 1'
import json, os, shutil, subprocess, sys, threading, time, urllib.request
build, store50k, mode, run = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
root = f"/tmp/store-link-writes/run-{mode}-{run}"
shutil.rmtree(root, ignore_errors=True)
home = f"{root}/home"; data = f"{home}/.local/share/Quillmere/com.quillmere.mac"; conf = f"{home}/.config/Quillmere"
other = f"{root}/otherdisk"
os.makedirs(conf); os.makedirs(other)
open(f"{conf}/com.quillmere.mac.conf","w").write("[General]\nmcpServerEnabled=true\nstoreResetV1=true\n")
if mode == "file":
    os.makedirs(data); shutil.copy(store50k, f"{other}/QuillmereMac.store")
    os.symlink(f"{other}/QuillmereMac.store", f"{data}/QuillmereMac.store")
else:  # linked folder
    os.makedirs(os.path.dirname(data)); os.symlink(other, data); shutil.copy(store50k, f"{other}/QuillmereMac.store")
env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
           QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=root)
log = open(f"{root}/app.log","w")
app = subprocess.Popen([f"{build}/quillmere"], env=env, stdout=log, stderr=subprocess.STDOUT)
def post(body, session=None):
    h = {"Content-Type":"application/json","Accept":"application/json, text/event-stream"}
    if session: h["Mcp-Session-Id"]=session
    r = urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:23816/mcp", json.dumps(body).encode(), h), timeout=30)
    return r.headers.get("Mcp-Session-Id"), json.loads(r.read())
session=None
for _ in range(4000):
    try:
        session,_ = post({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"store-link-writes"}}}); break
    except Exception: time.sleep(0.005)
_, r = post({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_events","arguments":{}}}, session)
events = json.loads(r["result"]["content"][0]["text"])
ev = (events.get("events") if isinstance(events, dict) else events)[0]
evid = ev.get("id") or ev.get("event_id")
_, r = post({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_contacts","arguments":{"event_id":evid,"limit":50}}}, session)
cs = json.loads(r["result"]["content"][0]["text"]); cs = cs.get("contacts", cs) if isinstance(cs, dict) else cs
ids = [c.get("id") or c.get("contact_id") for c in cs]
counts = {"ok":0,"err":0}; errs=[]
stop = time.time()+22
def stream(k):
    i=0
    while time.time()<stop:
        i+=1
        try:
            _, r = post({"jsonrpc":"2.0","id":100+i,"method":"tools/call","params":{"name":"create_note","arguments":{"contact_id":ids[(k*7+i)%len(ids)],"text":"note %d %d "%(k,i)+"x"*200}}}, session)
            if r["result"].get("isError"): counts["err"]+=1; errs.append(r["result"]["content"][0]["text"][:120])
            else: counts["ok"]+=1
        except Exception as e: counts["err"]+=1; errs.append(str(e)[:120])
ts=[threading.Thread(target=stream,args=(k,)) for k in range(4)]
[t.start() for t in ts]; [t.join() for t in ts]
app.terminate(); app.wait(timeout=60)
logtext=open(f"{root}/app.log").read()
damaged = "damaged" in logtext.lower() and "is damaged" in logtext
walked = "found nothing" in logtext
note = os.path.exists(f"{other}/QuillmereMac.store-damaged") or os.path.exists(f"{data}/QuillmereMac.store-damaged")
print(f"{mode} run {run}: writes ok {counts['ok']} refused {counts['err']} walk passed {walked} damaged {damaged} note {note} exit {app.returncode}", set(errs) if errs else "")
