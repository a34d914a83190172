// The line page stays live: the dashboard pushes a word whenever a run
// reaches the line or a station's state changes, and the tiles are asked
// for again. A station that stops reporting sends nothing, so the tiles
// also say, as time passes, which station has gone silent.
"use strict";

const tiles = document.getElementById("tiles");
let pending = false;

async function refresh() {
  if (pending) return;
  pending = true;
  try {
    const answer = await fetch("/fragment/tiles" + window.location.search, { cache: "no-store", credentials: "same-origin" });
    if (answer.ok) {
      tiles.innerHTML = await answer.text();  // made by the dashboard, every value in it escaped
      markSilent();
    }
  } finally {
    pending = false;
  }
}

// The server's clock may differ from this one: the tiles carry the server's
// time they were made at.
function markSilent() {
  for (const seen of document.querySelectorAll("p.seen")) {
    const lastSeen = Number(seen.dataset.lastSeen);
    const madeAt = Number(seen.dataset.now);
    const silentAfter = Number(seen.dataset.silentAfter);
    const elapsedHere = Date.now() - Number(seen.dataset.renderedAt || (seen.dataset.renderedAt = Date.now()));
    if (madeAt + elapsedHere - lastSeen > silentAfter) {
      const since = new Date(lastSeen);
      const hhmm = since.toTimeString().slice(0, 5);
      seen.textContent = "not heard from since " + hhmm;
      seen.closest(".tile").className = "tile silent";
    }
  }
}

const events = new EventSource("/events");
events.onmessage = refresh;
events.onopen = refresh;  // after a reconnect, whatever came meanwhile
setInterval(markSilent, 1000);
markSilent();
