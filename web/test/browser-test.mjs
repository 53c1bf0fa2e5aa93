// The page pax2vok-web.html in a real browser (headless Chromium driven by
// puppeteer-core), held to the native build byte for byte.
//
//   node browser-test.mjs --page HTML --native EXE --work DIR [--make-pax EXE] [--seed N]
//
// It writes its pax files into DIR/pax: fixtures of its own (the example,
// an empty file, the encodings, long lines, 0x1A, a name in other scripts,
// a folder),
// 300 random ones from a generator seeded with the run's seed (printed; set
// it with --seed or PAX2VOK_BROWSER_SEED to run again on the same files),
// and, with --make-pax, a large one from the benchmark's generator. The
// native pax2vok converts each; then the page, opened from file://, converts
// them all, and every vok file downloaded (the zip of all, each fixture's
// own link) and every echo line shown (and the count, length and CRC-32 of
// all of them) must be the native run's, every failure the native message.
// Then: tempos good and bad, typed and sent with Enter; a file gone before
// it is read; files dropped on the page; the keyboard order and the labels;
// dark mode; screenshots (DIR/page-after-conversion.png and
// DIR/page-dark.png) that must not be blank; and no console error and no
// request but for the page's own file. Chromium is PAX2VOK_CHROMIUM, or
// chromium on PATH.
import { spawnSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

// --- Options -------------------------------------------------------------

const options = {};
for (let k = 2; k < process.argv.length; k += 2) {
  options[process.argv[k].replace(/^--/, "")] = process.argv[k + 1];
}
for (const needed of ["page", "native", "work"]) {
  if (!options[needed]) {
    console.error("usage: node browser-test.mjs --page HTML --native EXE --work DIR [--make-pax EXE] [--seed N]");
    process.exit(2);
  }
}
const seed = BigInt(options.seed ?? process.env.PAX2VOK_BROWSER_SEED ?? Date.now());
const work = path.resolve(options.work);
const pageFile = path.resolve(options.page);
const native = path.resolve(options.native);
const examples = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../examples");
console.log(`seed ${seed} (PAX2VOK_BROWSER_SEED=${seed} runs these files again)`);

let failures = 0;
const counts = { vokCompared: 0, echoCompared: 0, messagesCompared: 0, downloads: 0 };
function fail(what) {
  failures++;
  if (failures <= 40) {
    console.error(`FAIL: ${what}`);
  }
}

// --- CRC-32, as the page reports it -------------------------------------

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) {
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) {
    c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  }
  return (c ^ 0xffffffff) >>> 0;
}

// --- Pax files -----------------------------------------------------------

// splitmix64, seeded by the run.
let state = seed & 0xffffffffffffffffn;
function random64() {
  state = (state + 0x9e3779b97f4a7c15n) & 0xffffffffffffffffn;
  let z = state;
  z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & 0xffffffffffffffffn;
  z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & 0xffffffffffffffffn;
  return z ^ (z >> 31n);
}
const below = (n) => Number(random64() % BigInt(n));
const pick = (text) => text[below(text.length)];
const cells = "0123456789abcdefghABCDEFGH+-*/=!?~";

// One random line of a pax file, without its end, as bytes (latin1 text).
function randomLine() {
  const label = () => Array.from({ length: 3 }, () => pick("0123456789")).join("");
  const run = (n) => Array.from({ length: n }, () => pick(cells)).join("");
  switch (below(14)) {
    case 0:
    case 1:
    case 2:
      return `#${label()}:${run(4)}`;
    case 3:
    case 4:
    case 5:
      return `#${label()}:${run(8)}`;
    case 6:
      return `#${label()}:${run(below(20))}`;
    case 7:
      // A blank, a tab, a control byte or a byte above 0x7F ends the token.
      return `#${label()}:${run(below(10))}${pick(" \t\x01\x7f\x80\xe9\xff")}${run(below(10))}`;
    case 8:
      return `#0 1:${run(4)}`;
    case 9:
      // Longer than one 255-byte piece, a data line or not.
      return (below(2) ? `#${label()}:` : "") + run(200 + below(400));
    case 10:
      return "";
    case 11:
      return `; ${run(below(60))}`;
    case 12:
      return `#${run(below(8))}`;
    default:
      return `title ${run(below(80))}`;
  }
}

function randomPax() {
  const lines = below(8) === 0 ? 0 : below(4) === 0 ? below(5000) : below(300);
  let text = "";
  for (let k = 0; k < lines; k++) {
    text += randomLine() + pick(["\n", "\n", "\r\n", "\r\n", "\r"]);
  }
  if (below(12) === 0) {
    // 0x1A ends the input of a file.
    const at = below(text.length + 1);
    text = text.slice(0, at) + "\x1a" + text.slice(at);
  }
  const bytes = Buffer.from(text, "latin1");
  switch (below(10)) {
    case 0:
      return Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), bytes]);
    case 1:
      return Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, "utf16le")]);
    case 2:
      return Buffer.concat([Buffer.from([0xfe, 0xff]), Buffer.from(text, "utf16le").swap16()]);
    default:
      return bytes;
  }
}

const paxFolder = path.join(work, "pax");
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(paxFolder, { recursive: true });
const fixtures = {
  "morning.pax": fs.readFileSync(path.join(examples, "morning.pax")),
  "empty.pax": Buffer.alloc(0),
  "no data lines.pax": Buffer.from("title\r\n#001 no colon\r\n\r\n#12:x\n"),
  "utf-16 le.pax": Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("#001:1000\r\n#002:12345678\r\n", "utf16le")]),
  "utf-8 bom.pax": Buffer.from("\xef\xbb\xbf#001:abcd\r\n#002:1\r\n", "latin1"),
  "long lines.pax": Buffer.from(`#001:${"a".repeat(300)}\n${"b".repeat(254)}#002:1234\n#003:1234\n`, "latin1"),
  "ends at 1a.pax": Buffer.from("#001:1000\r\n\x1a#002:2000\r\n", "latin1"),
  "lone cr and crlf.pax": Buffer.from("#001:1000\r#002:2000\r\n#003:3000\n", "latin1"),
  "曲の練習 песня.pax": Buffer.from("#001:9999\n"),
  "no extension": Buffer.from("#001:12345678\n"),
};
const files = [];
for (const [name, bytes] of Object.entries(fixtures)) {
  fs.writeFileSync(path.join(paxFolder, name), bytes);
  files.push({ name, fixture: true });
}
// A folder picked as a pax file: the converter's open message.
fs.mkdirSync(path.join(paxFolder, "a folder.pax"));
files.push({ name: "a folder.pax", fixture: true });
for (let k = 0; k < 300; k++) {
  const name = `random-${String(k).padStart(3, "0")}.pax`;
  fs.writeFileSync(path.join(paxFolder, name), randomPax());
  files.push({ name, fixture: false });
}
if (options["make-pax"]) {
  // Large enough for the progress bar to move and for more echo lines than
  // the page shows.
  const made = spawnSync(options["make-pax"], ["mixed", "24", path.join(paxFolder, "large mixed.pax")]);
  if (made.status !== 0) {
    throw new Error(`make_pax failed: ${made.stderr}`);
  }
  files.push({ name: "large mixed.pax", fixture: true });
}
console.log(`${files.length} pax files in ${paxFolder}`);

// --- The native runs -----------------------------------------------------

const nativeFolder = path.join(work, "native");
fs.mkdirSync(nativeFolder);
// The native run of a file at a tempo: status, message, echo bytes, vok
// bytes (null when no vok file was made).
const nativeRuns = new Map();
function nativeRun(name, tempo) {
  const key = `${tempo}\0${name}`;
  if (!nativeRuns.has(key)) {
    const vok = path.join(nativeFolder, `${nativeRuns.size}.vok`);
    const run = spawnSync(native, [path.join(paxFolder, name), tempo, vok], { maxBuffer: 1 << 30 });
    nativeRuns.set(key, {
      status: run.status,
      message: run.stderr.toString(),
      echo: run.stdout,
      vok: fs.existsSync(vok) ? fs.readFileSync(vok) : null,
    });
  }
  return nativeRuns.get(key);
}

// --- The browser ---------------------------------------------------------

const chromium =
  process.env.PAX2VOK_CHROMIUM ||
  (process.env.PATH || "")
    .split(path.delimiter)
    .map((folder) => path.join(folder, "chromium"))
    .find((candidate) => fs.existsSync(candidate));
if (!chromium) {
  console.error("error: no chromium on PATH (set PAX2VOK_CHROMIUM)");
  process.exit(1);
}
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "pax2vok-chromium-"));
const downloads = path.join(work, "downloads");
fs.mkdirSync(downloads);
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  ignoreDefaultArgs: true,
  args: [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    `--user-data-dir=${profile}`,
    "--remote-debugging-pipe",
    ...(process.getuid() === 0 ? ["--no-sandbox"] : []),
    "about:blank",
  ],
  pipe: true,
  // A conversion takes as long as it takes: no call is cut short.
  protocolTimeout: 0,
});
console.log(`browser: ${await browser.version()} (${chromium})`);

try {
  const page = (await browser.pages())[0] ?? (await browser.newPage());
  await page.setViewport({ width: 1000, height: 900 });
  const pageUrl = pathToFileURL(pageFile).href;
  const problems = [];
  problems.push = (...found) => {
    for (const problem of found) {
      console.error(`browser: ${problem}`);
    }
    return Array.prototype.push.apply(problems, found);
  };
  const watchConsole = (where, target) => {
    target.on("console", (message) => {
      if (message.type() === "error" || message.type() === "warn") {
        problems.push(`${where} console ${message.type()}: ${message.text()}`);
      }
    });
  };
  watchConsole("page", page);
  page.on("workercreated", (worker) => watchConsole("worker", worker));
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("request", (request) => {
    const url = request.url();
    if (url !== pageUrl && !url.startsWith("blob:") && !url.startsWith("data:")) {
      problems.push(`request for ${url}`);
    }
  });

  // Downloads land in `downloads`; each awaited by its CDP events.
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", {
    behavior: "allowAndName",
    downloadPath: downloads,
    eventsEnabled: true,
  });
  const begun = new Map();
  cdp.on("Browser.downloadWillBegin", (event) => begun.set(event.guid, event.suggestedFilename));
  const finished = new Map();
  const waiting = new Map();
  cdp.on("Browser.downloadProgress", (event) => {
    if (event.state === "completed" || event.state === "canceled") {
      finished.set(event.guid, event.state);
      waiting.get(event.guid)?.();
    }
  });
  // Clicks the link and gives the downloaded file's name and bytes.
  async function download(link) {
    const before = new Set(begun.keys());
    await link.click();
    while (![...begun.keys()].some((guid) => !before.has(guid))) {
      await once(cdp, "Browser.downloadWillBegin");
    }
    const guid = [...begun.keys()].find((id) => !before.has(id));
    if (!finished.has(guid)) {
      await new Promise((resolve) => waiting.set(guid, resolve));
    }
    if (finished.get(guid) !== "completed") {
      throw new Error(`download of ${begun.get(guid)} ${finished.get(guid)}`);
    }
    counts.downloads++;
    // With allowAndName the file is named after its guid.
    return { name: begun.get(guid), bytes: fs.readFileSync(path.join(downloads, guid)) };
  }

  await page.goto(pageUrl);
  await page.waitForSelector("body[data-state=idle]");

  // The keyboard reaches the controls in order from the top of the page.
  const order = [];
  for (let k = 0; k < 3; k++) {
    await page.keyboard.press("Tab");
    order.push(await page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName));
  }
  if (order.join(" ") !== "files tempo BUTTON") {
    fail(`Tab goes ${order.join(", ")}`);
  }

  // The results of a batch, as the page shows them.
  const shown = () =>
    page.$$eval("#results > li", (items) =>
      items.map((item) => ({
        name: item.querySelector(".name").textContent,
        state: item.dataset.state,
        message: item.querySelector(".message")?.textContent ?? null,
        download: item.querySelector("a.download")?.getAttribute("download") ?? null,
        echoLines: item.querySelector("details.echo")?.dataset.lines ?? null,
        echoBytes: item.querySelector("details.echo")?.dataset.bytes ?? null,
        echoCrc: item.querySelector("details.echo")?.dataset.crc ?? null,
        echoText: item.querySelector("details.echo pre")?.textContent ?? null,
      })),
    );
  const vokNameOf = (name) => (name.lastIndexOf(".") > 0 ? name.slice(0, name.lastIndexOf(".")) : name) + ".vok";

  // Compares what the page shows for `names` (converted at `tempo`) with the
  // native runs, downloads the zip (when there is one) and the links of
  // the files for which `ownLink` holds, and compares their bytes.
  async function check(label, names, tempo, ownLink = () => false) {
    await page.waitForSelector("body[data-state=done]", { timeout: 0 });
    const results = await shown();
    if (results.length !== names.length) {
      fail(`${label}: ${results.length} files shown for ${names.length}`);
      return;
    }
    const items = await page.$$("#results > li");
    const zipNames = [];
    for (const [k, result] of results.entries()) {
      const name = names[k];
      const expected = nativeRun(name, tempo);
      const where = `${label}: ${name} at tempo ${JSON.stringify(tempo)}`;
      if (result.name !== name) {
        fail(`${where}: shown as ${result.name}`);
        continue;
      }
      if (expected.status !== 0) {
        counts.messagesCompared++;
        if (result.state !== "failed" || result.message !== expected.message.replace(/\r?\n$/, "")) {
          fail(`${where}: shows ${result.state} ${JSON.stringify(result.message)}, native says ${JSON.stringify(expected.message)}`);
        }
        continue;
      }
      if (result.state !== "done" || result.message !== null) {
        fail(`${where}: ${result.state} ${JSON.stringify(result.message)}, native converts it`);
        continue;
      }
      zipNames.push(name);
      counts.echoCompared++;
      const nativeLines = expected.echo.toString("latin1").split("\r\n").slice(0, -1);
      const shownLines = result.echoText === "" ? [] : result.echoText.split("\n");
      if (
        Number(result.echoLines) !== nativeLines.length ||
        Number(result.echoBytes) !== expected.echo.length ||
        Number(result.echoCrc) !== crc32(expected.echo) ||
        shownLines.join("\n") !== nativeLines.slice(0, shownLines.length).join("\n") ||
        shownLines.length !== Math.min(5000, nativeLines.length)
      ) {
        fail(`${where}: the echo lines differ (${result.echoLines} lines, ${result.echoBytes} bytes shown; native ${nativeLines.length}, ${expected.echo.length})`);
      }
      if (result.download !== vokNameOf(name)) {
        fail(`${where}: offered as ${result.download}`);
      }
      if (ownLink(name)) {
        const got = await download(await items[k].$("a.download"));
        counts.vokCompared++;
        if (got.name !== vokNameOf(name) || !got.bytes.equals(expected.vok)) {
          fail(`${where}: downloaded ${got.name}, ${got.bytes.length} bytes, not the native ${expected.vok.length}`);
        }
      }
    }
    const zipLink = await page.$("#zip:not([hidden])");
    if (zipNames.length < 2) {
      if (zipLink) {
        fail(`${label}: a zip for ${zipNames.length} file`);
      }
      return;
    }
    if (!zipLink) {
      fail(`${label}: no zip for ${zipNames.length} files`);
      return;
    }
    const zip = await download(zipLink);
    const zipFile = path.join(work, `${label}.zip`);
    fs.writeFileSync(zipFile, zip.bytes);
    const unpacked = path.join(work, `${label}-unpacked`);
    fs.mkdirSync(unpacked);
    // Two readers: unzip tests each entry's bytes against the CRC-32 of its
    // local header, libarchive (cmake -E tar) unpacks it and holds those
    // headers to the central directory.
    const unzip = spawnSync("unzip", ["-tq", zipFile]);
    const untar = spawnSync("cmake", ["-E", "tar", "xf", zipFile], { cwd: unpacked });
    if (unzip.status !== 0 || untar.status !== 0) {
      fail(`${label}: the zip does not read back: unzip ${unzip.status} ${unzip.stdout}, libarchive ${untar.status} ${untar.stderr}`);
      return;
    }
    const listed = fs.readdirSync(unpacked).sort();
    const wanted = zipNames.map(vokNameOf).sort();
    if (JSON.stringify(listed) !== JSON.stringify(wanted)) {
      fail(`${label}: the zip holds ${listed.length} files, not ${wanted.length}`);
    }
    for (const name of zipNames) {
      const file = path.join(unpacked, vokNameOf(name));
      counts.vokCompared++;
      if (!fs.existsSync(file) || !fs.readFileSync(file).equals(nativeRun(name, tempo).vok)) {
        fail(`${label}: ${vokNameOf(name)} in the zip is not the native vok file`);
      }
    }
  }

  async function setTempo(tempo) {
    await page.$eval("#tempo", (input) => {
      input.value = "";
    });
    await page.type("#tempo", tempo);
  }
  // Screenshot: saved, and it must show more than a blank page.
  async function screenshot(file) {
    const png = await page.screenshot({ path: file });
    const look = await browser.newPage();
    const measured = await look.evaluate(async (base64) => {
      const image = new Image();
      image.src = `data:image/png;base64,${base64}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const pixels = context.getImageData(0, 0, image.width, image.height).data;
      const colours = new Set();
      let unlikeCorner = 0;
      for (let at = 0; at < pixels.length; at += 4) {
        colours.add((pixels[at] << 16) | (pixels[at + 1] << 8) | pixels[at + 2]);
        if (pixels[at] !== pixels[0] || pixels[at + 1] !== pixels[1] || pixels[at + 2] !== pixels[2]) {
          unlikeCorner++;
        }
      }
      return { colours: colours.size, inked: unlikeCorner / (pixels.length / 4), corner: [...pixels.slice(0, 3)] };
    }, Buffer.from(png).toString("base64"));
    await look.close();
    if (measured.colours < 8 || measured.inked < 0.01) {
      fail(`${file}: the page looks blank (${measured.colours} colours, ${(measured.inked * 100).toFixed(2)}% inked)`);
    }
    console.log(`screenshot ${file}: ${measured.colours} colours, ${(measured.inked * 100).toFixed(1)}% of it not the background`);
    return measured;
  }

  // 1. Every file at once, at tempo 120.
  const everyName = files.map((file) => file.name);
  await setTempo("120");
  const input = await page.$("#files");
  await input.uploadFile(...everyName.map((name) => path.join(paxFolder, name)));
  await check("all", everyName, "120", (name) => files.find((file) => file.name === name).fixture);
  await page.evaluate(() => window.scrollTo(0, 0));
  const afterConversion = path.join(work, "page-after-conversion.png");
  await screenshot(afterConversion);

  // 2. Tempos, good and bad, typed, then Enter converts the chosen files again.
  await input.uploadFile(path.join(paxFolder, "morning.pax"), path.join(paxFolder, "empty.pax"));
  await check("picked two", ["morning.pax", "empty.pax"], "120");
  const tempos = ["0", "256", "-5", "abc", "", " 0x1F", "1", "255", "+0042", " 12abc", "99999999999999999999"];
  for (const [k, tempo] of tempos.entries()) {
    await setTempo(tempo);
    await page.focus("#tempo");
    await page.keyboard.press("Enter");
    await check(`tempo-${k}`, ["morning.pax", "empty.pax"], tempo);
  }

  // 3. A file gone before it is read gives the converter's open message.
  fs.copyFileSync(path.join(paxFolder, "morning.pax"), path.join(work, "gone.pax"));
  await setTempo("0");
  await input.uploadFile(path.join(work, "gone.pax"));
  await page.waitForSelector("body[data-state=done]", { timeout: 0 });
  fs.rmSync(path.join(work, "gone.pax"));
  await setTempo("120");
  await page.click("button[type=submit]");
  await page.waitForSelector("body[data-state=done]", { timeout: 0 });
  const gone = await shown();
  const missing = spawnSync(native, [path.join(work, "gone.pax"), "120", path.join(work, "gone.vok")]);
  counts.messagesCompared++;
  if (gone.length !== 1 || gone[0].message !== missing.stderr.toString().replace(/\r?\n$/, "")) {
    fail(`a file gone: ${JSON.stringify(gone)}, native says ${JSON.stringify(missing.stderr.toString())}`);
  }

  // 4. Files dropped on the page.
  const dropped = ["morning.pax", "utf-16 le.pax", "曲の練習 песня.pax"];
  await page.evaluate(
    (entries) => {
      const transfer = new DataTransfer();
      for (const [name, base64] of entries) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], name));
      }
      const target = document.getElementById("drop");
      for (const type of ["dragenter", "dragover", "drop"]) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }
    },
    dropped.map((name) => [name, fs.readFileSync(path.join(paxFolder, name)).toString("base64")]),
  );
  await check("dropped", dropped, "120", () => true);

  // 5. Each control has its label.
  const unlabelled = await page.$$eval("input", (inputs) => inputs.filter((i) => i.labels.length === 0).map((i) => i.id));
  if (unlabelled.length > 0) {
    fail(`inputs without a label: ${unlabelled}`);
  }

  // 6. Dark mode: a dark background, light text.
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
  const colours = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color]);
  const light = (css) => css.match(/\d+/g).slice(0, 3).reduce((sum, part) => sum + Number(part), 0) / 3;
  if (!(light(colours[0]) < 64 && light(colours[1]) > 192)) {
    fail(`dark mode: background ${colours[0]}, text ${colours[1]}`);
  }
  await screenshot(path.join(work, "page-dark.png"));

  for (const problem of problems) {
    fail(problem);
  }
  console.log(
    `${files.length} pax files (${files.length - 300} fixtures, 300 random) and ${tempos.length} tempos: ` +
      `${counts.vokCompared} vok files downloaded from the page and compared with the native ones byte for byte ` +
      `(${counts.downloads} downloads), ${counts.echoCompared} echo outputs compared, ${counts.messagesCompared} messages compared`,
  );
  console.log(`screenshot after the conversion: ${afterConversion}`);
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
if (failures > 0) {
  console.error(`${failures} failures`);
  process.exit(1);
}
console.log("the page converts as the native build does");
