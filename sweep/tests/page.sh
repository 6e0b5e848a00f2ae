#!/usr/bin/env bash
# The sweep's page in a real browser: an all-pairs sweep of 16 stand-in
# nodes under four switches, one of them dead, rendered by headless
# Chromium with nothing to fetch. The DOM it builds must hold, for every
# pair, its two cells with the pair's verdict; the dead node is marked;
# the screenshot goes to OUT_DIR/page.png. Then four measured sweeps into a
# history, n9 at half its speed in the last: the last sweep's page with a
# line of each node's past, the history's page, a line a node, n9 marked
# degraded, and n9's own page, each rendered and shot.
#   page.sh SWEEP STANDIN_BIN OUT_DIR
set -u
sweep=$1 bin=$2 out=$3
chromium=$(command -v chromium || command -v chromium-browser) ||
  { echo "SKIP: chromium is not installed (package chromium)"; exit 77; }
command -v jq >/dev/null || { echo "SKIP: jq is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export STANDIN_DIR=$work
mkdir -p "$work/steps" "$out"
echo "dead n6" >"$work/scenario"
printf 'SwitchName=leaf%d Nodes=n[%d-%d]\n' 1 1 4 2 5 8 3 9 12 4 13 16 >"$work/topology.conf"
echo 'SwitchName=spine Switches=leaf[1-4]' >>"$work/topology.conf"
fail() { echo "FAIL: $*"; exit 1; }

# Inside a stand-in allocation, whose stand-in srun ends at once when told.
PATH=$bin:$PATH SLURM_JOB_ID=42 SLURM_JOB_NODELIST='n[1-16]' "$sweep" --mpi mpich --timeout 1 \
  --pattern all --parallel 8 --topology "$work/topology.conf" \
  --json "$work/sweep.json" --html "$out/page.html" "$bin/exchange" >"$work/table" 2>&1
[[ $(jq -c .suspect_nodes "$work/sweep.json") == '["n6"]' ]] || fail "the sweep did not name n6: $(cat "$work/table")"
if python3 -c 'import jsonschema' 2>/dev/null; then
  python3 -c 'import json, sys, jsonschema
jsonschema.Draft202012Validator(json.load(open(sys.argv[1]))).validate(json.load(open(sys.argv[2])))' \
    "$(dirname "$0")/../../docs/report.schema.json" "$work/sweep.json" >/dev/null 2>"$work/invalid" ||
    fail "the JSON does not follow docs/report.schema.json: $(tail -3 "$work/invalid")"
fi
! grep -qiE '(src|href)=|https?:|@import|url\(' "$out/page.html" || fail "the page fetches something"

# shown NAME: OUT_DIR/NAME.html rendered, its DOM in $work/dom.html, its
# screenshot OUT_DIR/NAME.png.
shown() {
  local name=$1
  browse() {
    "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$work/profile" "$@" "file://$out/$name.html" 2>>"$work/chromium.log"
  }
  browse --dump-dom >"$work/dom.html" || fail "chromium could not render $1: $(tail -3 "$work/chromium.log")"
  browse --screenshot="$out/$1.png" --window-size=1000,700 >/dev/null ||
    fail "no screenshot of $1: $(tail -3 "$work/chromium.log")"
  [[ -s $out/$1.png ]] || fail "the screenshot of $1 is empty"
}
shown page

# Every pair: two cells, each with the pair's final verdict.
grep -o 'data-pair="[^"]*" data-verdict="[^"]*"' "$work/dom.html" | sort >"$work/cells"
jq -r '.pairs[] | "data-pair=\"\(.nodes | join("-"))\" data-verdict=\"\(.verdict)\""' "$work/sweep.json" |
  sed 'p' | sort >"$work/want"
diff "$work/want" "$work/cells" >/dev/null ||
  fail "the rendered cells differ from the pairs: $(diff "$work/want" "$work/cells" | head -5)"
grep -q 'class="node suspect"[^>]*>n6<' "$work/dom.html" || fail "n6 is not marked suspect"
for leaf in leaf1 leaf2 leaf3 leaf4; do
  grep -q "class=\"switch\"[^>]*>$leaf<" "$work/dom.html" || fail "switch $leaf is not marked"
done
echo "$(wc -l <"$work/cells") cells for $(jq '.pairs | length' "$work/sweep.json") pairs rendered, n6 marked; $out/page.png"

for turn in 1 2 3 4; do
  echo "jitter 0.02" >"$work/scenario"
  ((turn == 4)) && echo "slow n9 500000000" >>"$work/scenario"
  rm -f "$work"/tries.*
  PATH=$bin:$PATH SLURM_JOB_ID=42 SLURM_JOB_NODELIST='n[1-16]' "$sweep" --mpi mpich --timeout 1 \
    --probe "$bin/exchange-probe" --history "$work/history.db" --html "$out/sweep-history.html" \
    >"$work/table" 2>&1
done
grep -q '^degraded: node n9 ' "$work/table" || fail "n9 is not degraded: $(cat "$work/table")"
# The sweep's own page: a line of its past beside each node, n9's marked.
shown sweep-history
[[ $(grep -o '<div class="past"' "$work/dom.html" | wc -l) == 16 ]] || fail "not a line a node beside the heat map"
grep -q 'class="node[^"]* degraded-name"[^>]*>n9<' "$work/dom.html" || fail "n9's name is not marked degraded"
"$sweep" history "$work/history.db" --html "$out/history.html" >"$work/table" ||
  fail "history: $(cat "$work/table")"
grep -q '^4 sweeps kept$' "$work/table" || fail "history: $(cat "$work/table")"
"$sweep" history "$work/history.db" --node n9 --html "$out/history-n9.html" >"$work/table" ||
  fail "history --node n9: $(cat "$work/table")"
[[ $(grep -c ' degraded (held to ' "$work/table") == 1 ]] || fail "history --node n9: $(cat "$work/table")"
for page in history history-n9; do
  ! grep -qiE '(src|href)=|https?:|@import|url\(' "$out/$page.html" || fail "$page fetches something"
done
shown history
[[ $(grep -o '<polyline' "$work/dom.html" | wc -l) == 16 ]] || fail "not a line a node on the history's page"
grep -q 'class="degraded-name">node n9<' "$work/dom.html" || fail "n9 is not marked degraded"
shown history-n9
[[ $(grep -o '<circle class="degraded"' "$work/dom.html" | wc -l) == 1 ]] || fail "n9's page marks no degraded sweep"
echo "the history's pages rendered, n9 marked; $out/history.png, $out/history-n9.png"
