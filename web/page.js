// The page: takes pax files (picked or dropped) and the tempo, has each
// converted in a worker, and shows per file its progress, its echo lines and
// its vok file to download, or the converter's message; then all the vok
// files as one zip. `converterBase64` (the converter, pax2vok.wasm) and
// `workerSource` are set by the build, which inlines this file.
"use strict";

const workersAtMost = 4;
const filesInput = document.getElementById("files");
const tempoInput = document.getElementById("tempo");
const form = document.getElementById("choose");
const dropZone = document.getElementById("drop");
const resultsList = document.getElementById("results");
const summary = document.getElementById("summary");
const zipLink = document.getElementById("zip");

let chosenFiles = [];
// The object URLs of the last batch, given back when the next starts.
let urls = [];
// Each batch has its number; the answers of an earlier one are dropped.
let batch = 0;

const converterReady = (async () => {
  const text = atob(converterBase64);
  const bytes = new Uint8Array(text.length);
  for (let k = 0; k < text.length; k++) {
    bytes[k] = text.charCodeAt(k);
  }
  return WebAssembly.compile(bytes);
})();

const workerUrl = URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" }));
let workers = [];

async function startWorkers() {
  const module = await converterReady;
  const count = Math.max(1, Math.min(workersAtMost, navigator.hardwareConcurrency || 2));
  workers = [];
  for (let k = 0; k < count; k++) {
    const worker = new Worker(workerUrl);
    worker.postMessage({ module });
    workers.push(worker);
  }
}

// The vok file's name: the pax file's without its last extension, and .vok.
function vokNameOf(paxName) {
  const dot = paxName.lastIndexOf(".");
  return (dot > 0 ? paxName.slice(0, dot) : paxName) + ".vok";
}

// Names told apart for the zip: a second "a.vok" becomes "a (2).vok".
function distinctNames(names) {
  const taken = new Set();
  return names.map((name) => {
    let candidate = name;
    for (let n = 2; taken.has(candidate.toLowerCase()); n++) {
      candidate = name.replace(/(\.vok)$/, ` (${n})$1`);
    }
    taken.add(candidate.toLowerCase());
    return candidate;
  });
}

function element(tag, attributes = {}, text = "") {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    made.setAttribute(name, value);
  }
  if (text) {
    made.textContent = text;
  }
  return made;
}

// A list item for a file: its name, a progress bar, and room for the rest.
function itemFor(file, index) {
  const item = element("li", { class: "file", "data-state": "waiting", "data-index": String(index) });
  const title = element("h3", { class: "name", id: `file-${index}` }, file.name);
  const progress = element("progress", {
    max: "1",
    value: "0",
    "aria-labelledby": `file-${index}`,
  });
  const state = element("p", { class: "state" }, "waiting");
  item.append(title, progress, state);
  return item;
}

function showDone(item, file, done) {
  const state = item.querySelector(".state");
  item.querySelector("progress").remove();
  item.dataset.status = String(done.status);
  if (done.message !== "" || done.trapped || !done.vok) {
    // The converter's own message, as it wrote it, on its one line.
    item.dataset.state = "failed";
    // Not an alert each: the summary, which is read out, counts them.
    state.className = "message";
    state.textContent = done.message.replace(/\r?\n$/, "");
    return;
  }
  item.dataset.state = "done";
  state.remove();
  const name = vokNameOf(file.name);
  const url = URL.createObjectURL(done.vok);
  urls.push(url);
  const link = element("a", { class: "download", href: url, download: name }, `Download ${name}`);
  const size = element("span", { class: "size" }, ` (${done.vokSize.toLocaleString("en")} bytes)`);
  const paragraph = element("p");
  paragraph.append(link, size);
  item.append(paragraph);

  const echo = element("details", {
    class: "echo",
    "data-lines": String(done.echoLines),
    "data-bytes": String(done.echoBytes),
    "data-crc": String(done.echoCrc),
  });
  const lines = done.echoText === "" ? [] : done.echoText.replace(/\r?\n$/, "").split(/\r?\n/);
  const count = done.echoLines === 1 ? "1 echo line" : `${done.echoLines.toLocaleString("en")} echo lines`;
  const shown = lines.length < done.echoLines ? `, the first ${lines.length.toLocaleString("en")} shown` : "";
  echo.append(element("summary", {}, count + shown));
  echo.append(element("pre", { tabindex: "0" }, lines.join("\n")));
  item.append(echo);
}

function updateSummary(total, converted, failed) {
  const left = total - converted - failed;
  const parts = [`${converted} of ${total} converted`];
  if (failed > 0) {
    parts.push(`${failed} not converted`);
  }
  if (left > 0) {
    parts.push(`${left} to go`);
  }
  summary.textContent = parts.join(", ");
}

async function convertAll(files) {
  const mine = ++batch;
  for (const url of urls) {
    URL.revokeObjectURL(url);
  }
  urls = [];
  zipLink.hidden = true;
  zipLink.removeAttribute("href");
  resultsList.replaceChildren();
  document.body.dataset.state = "converting";
  if (files.length === 0) {
    summary.textContent = "";
    document.body.dataset.state = "idle";
    return;
  }
  // A new batch takes new workers: those of the last may still be busy.
  for (const worker of workers) {
    worker.terminate();
  }
  await startWorkers();
  if (mine !== batch) {
    return;
  }
  const tempo = tempoInput.value;
  const items = files.map((file, index) => itemFor(file, index));
  resultsList.append(...items);
  const outcomes = new Array(files.length);
  let next = 0;
  let converted = 0;
  let failed = 0;
  updateSummary(files.length, 0, 0);

  await new Promise((resolve) => {
    let running = 0;
    const feed = (worker) => {
      if (next >= files.length) {
        if (running === 0) {
          resolve();
        }
        return;
      }
      const index = next++;
      running++;
      worker.current = index;
      items[index].dataset.state = "converting";
      items[index].querySelector(".state").textContent = "converting";
      worker.postMessage({ id: index, file: files[index], tempo });
    };
    const finish = (worker, id, done) => {
      running--;
      worker.current = undefined;
      outcomes[id] = done;
      showDone(items[id], files[id], done);
      if (items[id].dataset.state === "done") {
        converted++;
      } else {
        failed++;
      }
      updateSummary(files.length, converted, failed);
      feed(worker);
    };
    for (const worker of workers) {
      worker.onmessage = (event) => {
        if (mine !== batch) {
          return;
        }
        const { id, progress, size, done } = event.data;
        if (done === undefined) {
          items[id].querySelector("progress").value = size > 0 ? progress / size : 1;
          return;
        }
        finish(worker, id, done);
      };
      // A worker that breaks down (the browser out of memory, for one) ends
      // its file as a run stopped short: not converted, with no message but
      // the converter's, which it never got to write.
      worker.onerror = (event) => {
        event.preventDefault();
        if (mine === batch && worker.current !== undefined) {
          finish(worker, worker.current, { status: -1, trapped: true, message: "", vok: null });
        }
      };
      feed(worker);
    }
  });
  if (mine !== batch) {
    return;
  }

  const made = outcomes.map((done, index) => ({ done, index })).filter(({ done }) => done.vok && done.message === "" && !done.trapped);
  if (made.length > 1) {
    const names = distinctNames(made.map(({ index }) => vokNameOf(files[index].name)));
    const zip = makeZip(
      made.map(({ done }, k) => ({ name: names[k], blob: done.vok, crc: done.vokCrc })),
      new Date(),
    );
    const url = URL.createObjectURL(zip);
    urls.push(url);
    zipLink.href = url;
    zipLink.textContent = `Download all ${made.length} vok files as one zip (${zip.size.toLocaleString("en")} bytes)`;
    zipLink.hidden = false;
  }
  document.body.dataset.state = "done";
}

filesInput.addEventListener("change", () => {
  chosenFiles = Array.from(filesInput.files);
  convertAll(chosenFiles);
});

form.addEventListener("submit", (event) => {
  event.preventDefault();
  convertAll(chosenFiles);
});

// Files dropped anywhere on the page are taken as if picked.
for (const name of ["dragenter", "dragover"]) {
  document.addEventListener(name, (event) => {
    event.preventDefault();
    dropZone.classList.add("over");
  });
}
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) {
    dropZone.classList.remove("over");
  }
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dropZone.classList.remove("over");
  chosenFiles = Array.from(event.dataTransfer.files);
  convertAll(chosenFiles);
});

document.body.dataset.state = "idle";
