#include "media/monitor/StatusPage.h"

namespace {

std::string Escape(const std::string& aText)
{
    std::string lOut;
    for (char lc : aText) {
        switch (lc) {
        case '<':
            lOut += "&lt;";
            break;
        case '>':
            lOut += "&gt;";
            break;
        case '&':
            lOut += "&amp;";
            break;
        case '"':
            lOut += "&quot;";
            break;
        default:
            lOut += lc;
        }
    }
    return lOut;
}

const char* const kHead = R"HTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)HTML";

const char* const kBody = R"HTML(</title>
<style>
body{font-family:system-ui,sans-serif;margin:1em 2em;background:#f6f7f9;color:#222}
h1{font-size:1.3em;margin:.2em 0}
#state{display:inline-block;padding:.25em .8em;border-radius:1em;font-weight:bold;color:#fff;background:#888}
#state.receiving{background:#2a8a3a}#state.silent,#state.never_received{background:#c0392b}#state.ended{background:#555}
.row{display:flex;flex-wrap:wrap;gap:1.5em;margin:.8em 0}
.card{background:#fff;border-radius:.4em;padding:.6em 1em;box-shadow:0 1px 3px #0002}
table{border-collapse:collapse}td{padding:.1em .6em .1em 0}td.n{text-align:right;font-variant-numeric:tabular-nums}
.alarm{color:#fff;background:#c0392b;border-radius:.3em;padding:.1em .5em;margin:.1em 0}
.clear{color:#2a8a3a}
canvas{background:#fff;border-radius:.4em;box-shadow:0 1px 3px #0002}
.big{font-size:2em;font-weight:bold;font-variant-numeric:tabular-nums}
</style></head><body>
<h1 id="title">)HTML";

const char* const kScript = R"HTML(</h1>
<div class="row">
 <div class="card">State<br><span id="state">loading</span> <span id="silence"></span></div>
 <div class="card">Units<br><span id="units" class="big">0</span></div>
 <div class="card">DRM mode<br><span id="mode">-</span><br>Services: <span id="services">-</span></div>
 <div class="card">Alarms<div id="alarms"><span class="clear">none</span></div></div>
</div>
<div class="row">
 <div><div>Units per second</div><canvas id="c_units" width="420" height="140"></canvas></div>
 <div><div>Largest grid deviation per second (ms)</div><canvas id="c_dev" width="420" height="140"></canvas></div>
 <div><div>Losses per second</div><canvas id="c_loss" width="420" height="140"></canvas></div>
</div>
<div class="card"><table id="counts"></table></div>
<p id="updated" style="color:#777;font-size:.85em"></p>
<script>
"use strict";
function chart(id, values, color) {
  const c = document.getElementById(id), g = c.getContext("2d");
  const w = c.width, h = c.height, n = values.length || 1;
  let max = 0; for (const v of values) max = Math.max(max, v);
  if (max <= 0) max = 1;
  g.clearRect(0, 0, w, h);
  g.fillStyle = "#999"; g.font = "11px sans-serif";
  g.fillText(String(Math.round(max * 1000) / 1000), 2, 11);
  g.fillText("-" + n + " s", 2, h - 3); g.fillText("now", w - 24, h - 3);
  g.strokeStyle = color; g.lineWidth = 1.5; g.beginPath();
  values.forEach((v, i) => {
    const x = i * (w - 1) / Math.max(n - 1, 1), y = h - 14 - (v / max) * (h - 28);
    if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
  });
  g.stroke();
}
function text(id, value) { document.getElementById(id).textContent = value; }
function flat(prefix, object, rows) {
  for (const [k, v] of Object.entries(object)) {
    if (k === "history" || k === "alarms" || k === "services") continue;
    if (v !== null && typeof v === "object" && !Array.isArray(v)) flat(prefix + k + ".", v, rows);
    else if (typeof v === "number") rows.push([prefix + k, v]);
  }
}
async function update() {
  try {
    const r = await fetch("status.json", {cache: "no-store"});
    const s = await r.json();
    const st = document.getElementById("state");
    st.textContent = s.state.replace("_", " "); st.className = s.state;
    text("silence", s.state === "silent" ? "for " + s.silent_s.toFixed(1) + " s" : "");
    text("units", String(s.units));
    text("mode", s.mode || "-");
    text("services", (s.services || []).map(x => x.service_id + " (" + x.kind + ")").join(", ") || "-");
    const a = document.getElementById("alarms"); a.replaceChildren();
    const raised = (s.alarms || []).filter(x => x.raised);
    if (raised.length === 0) { const e = document.createElement("span"); e.className = "clear"; e.textContent = "none"; a.append(e); }
    for (const x of raised) { const e = document.createElement("div"); e.className = "alarm"; e.textContent = x.alarm + ": " + x.detail; a.append(e); }
    const rows = []; flat("", s, rows);
    const t = document.getElementById("counts"); t.replaceChildren();
    for (const [k, v] of rows) { const tr = t.insertRow(); tr.insertCell().textContent = k.replaceAll("_", " "); const td = tr.insertCell(); td.className = "n"; td.textContent = v; }
    if (s.history) {
      chart("c_units", s.history.units, "#2a6ebb");
      chart("c_dev", s.history.deviation_ms, "#b8860b");
      chart("c_loss", s.history.losses, "#c0392b");
    }
    text("updated", "updated " + new Date().toLocaleTimeString());
  } catch (e) {
    text("updated", "no answer: " + e);
  }
}
update();
setInterval(update, 1000);
</script></body></html>
)HTML";

} // namespace

std::string StatusPage::Html(const std::string& aTitle)
{
    const std::string lTitle = Escape(aTitle);
    return std::string(kHead) + lTitle + kBody + lTitle + kScript;
}
