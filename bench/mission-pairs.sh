#!/bin/bash
# Pairs of `korvu --mission` runs started together on one project, each beside a stand-in model
# server of its own that has it write one file. Prints how many conversations came out whole,
# how many usage lines were kept, the files held by the last restore point, and git's check.
# Usage: KORVU_TEST_NO_BUS=1 build/tests/env/korvu-test-env bench/mission-pairs.sh <build dir> [pairs]
set -u
build=$(realpath "$1")
pairs=${2:-50}
work=$(mktemp -d)
data="$HOME/Documents/Korvu"

script() { # the stand-in's script: write $1, then answer "Fait."
    python3 - "$1" <<'PY'
import json, sys
def line(message, done):
    out = {"model": "gemma4:12b", "message": message, "done": done}
    if done:
        out.update({"done_reason": "stop", "prompt_eval_count": 120, "eval_count": 12})
    return out
write = {"role": "assistant", "content": "", "tool_calls": [{"function": {
    "name": "write", "arguments": {"path": sys.argv[1], "content": "contenu"}}}]}
print(json.dumps({
    "models": [{"name": "gemma4:12b", "capabilities": ["completion", "tools"]}],
    "chats": [{"lines": [line(write, False), line({"role": "assistant", "content": ""}, True)]},
              {"lines": [line({"role": "assistant", "content": "Fait."}, True)]}]}))
PY
}

# Starts a stand-in for file $1; prints its host.
standin() {
    script "$1" >"$work/$1.json"
    coproc server { exec "$build/tests/fixtures/korvu-standin" model --script "$work/$1.json"; }
    read -r ready <&"${server[0]}"
    echo "$server_PID" >>"$work/servers"
    python3 -c 'import json,sys; print(json.loads(sys.argv[1])["host"])' "$ready"
}

run() { # one mission writing $1 against a stand-in at $2
    OLLAMA_HOST=$2 "$build/src/app/korvu" --mission commun "Ecris $1" >"$work/$1.out" 2>&1
    echo $? >"$work/$1.code"
}

mkdir -p "$data/projects/commun"
start=$(date +%s)
for ((pair = 0; pair < pairs; pair++)); do
    a=$(standin "a$pair.txt" 2>/dev/null)
    b=$(standin "b$pair.txt" 2>/dev/null)
    run "a$pair.txt" "$a" &
    first=$!
    run "b$pair.txt" "$b" &
    wait "$first" $!
    xargs kill <"$work/servers" 2>/dev/null
    : >"$work/servers"
done
elapsed=$(($(date +%s) - start))

python3 - "$data" "$pairs" "$work" <<'PY'
import glob, json, os, subprocess, sys
data, pairs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
expected = {f"Ecris {side}{i}.txt" for i in range(pairs) for side in "ab"}
whole = {}
for path in glob.glob(f"{data}/projects/commun/chat/chat_*.json"):
    try:
        messages = json.load(open(path))
    except ValueError:
        continue
    if messages and messages[-1].get("content") == "Fait.":
        whole[messages[0]["content"]] = whole.get(messages[0]["content"], 0) + 1
failed = [f for f in os.listdir(work) if f.endswith(".code") and open(f"{work}/{f}").read().strip() != "0"]
usage = sum('"project":"commun"' in line for line in open(f"{data}/usage.jsonl"))
workspace = f"{data}/projects/commun/workspace"
tree = subprocess.run(["git", "-C", workspace, "ls-tree", "--name-only", "HEAD"],
                      capture_output=True, text=True).stdout.split()
points = subprocess.run(["git", "-C", workspace, "rev-list", "--count", "HEAD"],
                        capture_output=True, text=True).stdout.strip()
fsck = subprocess.run(["git", "-C", workspace, "fsck", "--no-progress", "--no-dangling"],
                      capture_output=True, text=True)
print(f"pairs: {pairs}")
print(f"runs that exited non-zero: {len(failed)}")
print(f"conversations stored whole: {sum(1 for r in expected if whole.get(r) == 1)} of {2 * pairs}")
print(f"usage lines kept: {usage} of {4 * pairs}")
print(f"files in the last restore point: {len(set(tree) & {r[6:] for r in expected})} of {2 * pairs}")
print(f"restore points: {points}")
print(f"git fsck: {'clean' if fsck.returncode == 0 and not fsck.stdout.strip() else fsck.stdout + fsck.stderr}")
PY
echo "seconds: $elapsed"
rm -rf "$work"
