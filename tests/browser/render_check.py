"""Renders two versions of an HTML page in headless Chromium and lists every
way in which a reader would see them differ.

One `Browser` holds one Chromium session (through chromedriver) and one
HTTP server on 127.0.0.1, both reused for any number of pages:

    with Browser() as browser:
        for difference in browser.compare(original_bytes, filtered_bytes):
            print(difference)

A page is bytes. It is served as `text/html` with no charset, so Chromium
decodes it exactly as it would any page: by its byte order mark, its
`<meta charset>`, or the default encoding. Both versions are served at the
same URL, so everything that depends on the address (relative links, the
origin, :visited) is the same for both; relative links go to an optional
assets directory (a page's style sheets and scripts) and answer 404
otherwise, at once, as other hosts cannot even be resolved.

A load ends when the document is complete, its fonts are in and two frames
are drawn; then the page's own scripts are stopped, so that measuring it
cannot set them off again, and an adopted style sheet (outside the DOM)
stops the caret, animations and transitions and renders every part of the
page (content-visibility). The viewport is 1000 x 800 CSS px; the
screenshot covers the whole page without resizing the viewport.

What is compared, each a `Difference.check`:

- "load": the page failed to load in time.
- "text": `document.body.innerText` (the root element's when there is no
  body) and `document.title`, after the page's scripts ran.
- "verbatim": textContent of every pre, textarea, script, style, xmp,
  listing and plaintext element, and a textarea's value.
- "forms": values of input, textarea, select (selected options), button
  and output elements.
- "attributes": every attribute value of every element.
- "console": what the page wrote to the console, its uncaught errors and
  its failed loads (a message's line:column is left out: a script that
  moved to another line is the same script).
- "layout": the border box of every element and the line boxes of every
  text node, all through the page. Cheap, and it names the element.
- "screenshot": the whole page at a fixed width, pixel for pixel, with
  the number and bounding box of the differing pixels.
"""
from __future__ import annotations

import base64
import collections
import dataclasses
import hashlib
import http.server
import importlib.util
import io
import mimetypes
import os
import pathlib
import re
import shutil
import tempfile
import threading
import time
import uuid
from urllib.parse import unquote

CHROMIUM_CANDIDATES = ("/usr/lib/chromium/chromium", "/usr/bin/chromium")
CHROMEDRIVER_CANDIDATES = ("/usr/bin/chromedriver", "/usr/lib/chromium/chromedriver")

# The flags every browser runs with. The first line is required here: no
# sandbox (root, containers), no GPU, and nothing that talks to the network
# on its own (with the network closed, those retry and fill the logs). The
# rest make rendering repeatable: overlay scrollbars never take width, all
# host names but the loopback fail at once, one locale, one colour profile,
# and no throttling of timers or frames when the machine is busy.
CHROMIUM_FLAGS = (
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps",
    "--hide-scrollbars", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    "--lang=en-US", "--force-color-profile=srgb", "--force-device-scale-factor=1",
    "--disable-extensions", "--mute-audio", "--disable-renderer-backgrounding",
    "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows",
)

VERBATIM_TAGS = ("pre", "textarea", "script", "style", "xmp", "listing", "plaintext")

# Injected after load, as an adopted style sheet (it is not in the DOM, so no
# check sees it), alike for both versions: no blinking caret, no animation or
# transition caught halfway, and every part of the page rendered, as a
# reader who scrolled through it saw it (content-visibility: auto renders
# only what is near the viewport, so what a capture beyond the viewport
# shows, and even the page's height, would depend on timing).
STILL_CSS = ("*, *::before, *::after { caret-color: transparent !important;"
             " animation: none !important; transition: none !important;"
             " content-visibility: visible !important; }")


@dataclasses.dataclass(frozen=True)
class Difference:
    check: str
    detail: str

    def __str__(self):
        return f"{self.check}: {self.detail}"


@dataclasses.dataclass
class Snapshot:
    """What one load of a page showed."""
    load_error: str | None = None
    text: str = ""
    title: str = ""
    verbatim: list = dataclasses.field(default_factory=list)
    forms: list = dataclasses.field(default_factory=list)
    attributes: list = dataclasses.field(default_factory=list)
    layout: list = dataclasses.field(default_factory=list)
    console: list = dataclasses.field(default_factory=list)
    width: int = 0
    height: int = 0
    tiles: list = dataclasses.field(default_factory=list)  # base64 PNG strings, top to bottom


def find_chromium():
    """(chromium binary, chromedriver) or None when either is missing. The
    binary itself, not Debian's /usr/bin/chromium launcher, which adds flags
    of its own from /etc/chromium.d (GPU rasterisation, extensions)."""
    binary = next((p for p in CHROMIUM_CANDIDATES if os.access(p, os.X_OK)), None)
    driver = next((p for p in CHROMEDRIVER_CANDIDATES if os.access(p, os.X_OK)), None)
    if binary is None or driver is None or importlib.util.find_spec("selenium") is None:
        return None
    return binary, driver


# --------------------------------------------------------------------------
# The HTTP server


class _PageServer:
    """Serves the current page at /page/NAME and everything else under
    /page/ from the assets directory, on 127.0.0.1 in a daemon thread."""

    def __init__(self):
        self.lock = threading.Lock()
        self.page = b""
        self.name = "page.html"
        self.assets = None
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):  # noqa: N802 (the standard library's name)
                status, body, content_type = server.answer(self.path)
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.httpd.server_port}"

    def set_page(self, page, name, assets):
        with self.lock:
            self.page, self.name, self.assets = page, name, assets

    def answer(self, raw_path):
        path = raw_path.split("?", 1)[0].split("#", 1)[0]
        with self.lock:
            page, name, assets = self.page, self.name, self.assets
        if path == "/favicon.ico":
            # Chromium asks for it after the load event, at a time of its own;
            # a 404 there would come and go in the console from run to run.
            return 204, b"", "image/x-icon"
        if not path.startswith("/page/"):
            return 404, b"", "text/plain"
        relative = path[len("/page/"):]
        if relative == name:
            # No charset: the page's own declaration or the default decides.
            return 200, page, "text/html"
        if assets is not None:
            base = pathlib.Path(assets).resolve()
            target = (base / unquote(relative)).resolve()
            if base in target.parents and target.is_file():
                content_type = mimetypes.guess_type(target.name)[0] or "application/octet-stream"
                return 200, target.read_bytes(), content_type
        return 404, b"", "text/plain"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# --------------------------------------------------------------------------
# What runs in the page

_CONTENT_JS = r"""
const root = document.body || document.documentElement;
const all = Array.from(document.querySelectorAll('*'));
const forms = Array.from(document.querySelectorAll('input,textarea,select,button,output')).map(e => {
  if (e.localName === 'select')
    return ['select', e.name, Array.from(e.selectedOptions).map(o => [o.value, o.text])];
  if (e.localName === 'input') return ['input', e.type, e.name, e.value, e.checked];
  return [e.localName, e.name || '', e.value];
});
return {
  text: root ? root.innerText : '',
  title: document.title,
  verbatim: Array.from(document.querySelectorAll('%(verbatim)s')).map(
      e => [e.localName, e.textContent, e.localName === 'textarea' ? e.value : null]),
  forms: forms,
  attributes: all.flatMap((e, i) => Array.from(e.attributes).map(a => [i, e.localName, a.name, a.value])),
  icons: Array.from(document.querySelectorAll('link[rel~="icon" i]')).map(l => l.href),
};
""" % {"verbatim": ",".join(VERBATIM_TAGS)}

# Taken last: once the line boxes of text nodes have been asked for through
# ranges, every later full-page capture of a large page is several times
# slower.
_LAYOUT_JS = r"""
const all = Array.from(document.querySelectorAll('*'));
const box = r => [r.x, r.y, r.width, r.height];
const range = document.createRange();
const layout = all.map(e => {
  // The line boxes of the element's own text. Where one text node ends and
  // the next begins on the same line, their boxes touch and are joined: a
  // removed comment merges two text nodes without moving a pixel.
  const lines = [];
  for (const n of e.childNodes) {
    if (n.nodeType !== Node.TEXT_NODE) continue;
    range.selectNodeContents(n);
    for (const r of range.getClientRects()) {
      if (r.width <= 0 || r.height <= 0) continue;
      const last = lines[lines.length - 1];
      if (last && last[1] === r.y && last[3] === r.height && Math.abs(last[0] + last[2] - r.x) < 0.02)
        last[2] = r.x + r.width - last[0];
      else
        lines.push(box(r));
    }
  }
  return [box(e.getBoundingClientRect()), lines];
});
const describe = e => {
  let d = e.localName;
  if (e.id) d += '#' + e.id;
  if (typeof e.className === 'string' && e.className.trim())
    d += '.' + e.className.trim().split(/\s+/).join('.');
  return d;
};
return {
  layout: layout,
  names: all.map(describe),
  excerpts: all.map(e => (e.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 50)),
};
"""

# Resolves once the document is complete, its fonts are in and two frames
# have been drawn after that, so layout and paint are settled.
_SETTLE_JS = r"""
const done = arguments[arguments.length - 1];
const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
const ready = () => (document.fonts ? document.fonts.ready : Promise.resolve()).then(frames);
if (document.readyState === 'complete') ready();
else window.addEventListener('load', ready, {once: true});
"""

_STILL_JS = r"""
const sheet = new CSSStyleSheet();
sheet.replaceSync(arguments[0]);
document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
"""

_HEIGHT_JS = r"""
const d = document.documentElement, b = document.body;
return Math.ceil(Math.max(d ? d.scrollHeight : 0, b ? b.scrollHeight : 0, 1));
"""

_LOCATION = re.compile(r"^(\S+) \d+:\d+ ")

# What a page may have stored on the origin, cleared before every load so
# that one load cannot see what another left (the HTTP cache is not among
# them: pages are served with no-store, and assets are the same for both).
_STORAGE = "cookies,local_storage,session_storage,indexeddb,cache_storage,service_workers"


# --------------------------------------------------------------------------
# The browser


class Browser:
    """One headless Chromium session and its page server.

    width, height: the viewport, in CSS pixels, in which pages load.
    tile_height: the screenshot is taken in strips of this height.
    max_screenshot_height: pages taller than this are compared in their top
    part only (None: no limit).
    keep_originals: how many snapshots of original pages `compare` keeps
    for later calls with the same original.
    """

    def __init__(self, width=1000, height=800, tile_height=16384, max_screenshot_height=None,
                 load_timeout=60, keep_originals=4):
        found = find_chromium()
        if found is None:
            raise RuntimeError("chromium, chromium-driver or python3-selenium is not installed")
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.width, self.height = width, height
        self.tile_height = tile_height
        self.max_screenshot_height = max_screenshot_height
        self.server = _PageServer()
        self.profile = tempfile.mkdtemp(prefix="render-check-profile-")
        self._originals = collections.OrderedDict()
        self.keep_originals = keep_originals
        binary, driver = found
        options = webdriver.ChromeOptions()
        options.binary_location = binary
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        options.add_argument(f"--window-size={width},{height}")
        options.add_argument(f"--user-data-dir={self.profile}")
        options.page_load_strategy = "normal"
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        try:
            self.driver = webdriver.Chrome(service=Service(driver, log_path=os.devnull), options=options)
        except Exception:
            self.server.close()
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_page_load_timeout(load_timeout)
        self.driver.set_script_timeout(load_timeout)

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.server.close()
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- loading

    def _cdp(self, command, **params):
        return self.driver.execute_cdp_cmd(command, params)

    def _viewport(self, height):
        self._cdp("Emulation.setDeviceMetricsOverride", width=self.width, height=height,
                  deviceScaleFactor=1, mobile=False)

    def _console(self, icons):
        """Every console entry up to a marker written after the page settled,
        so nothing the page logged before is still on its way."""
        marker = f"render-check-{uuid.uuid4().hex}"
        self.driver.execute_script("console.info(arguments[0])", marker)
        entries = []
        deadline = time.monotonic() + 30
        while True:
            batch = self.driver.get_log("browser")
            entries.extend(batch)
            if any(marker in e.get("message", "") for e in batch):
                break
            if time.monotonic() > deadline:
                raise TimeoutError("the console marker never arrived")
        messages = []
        for entry in entries:
            message = entry.get("message", "")
            if marker in message:
                break
            if "/favicon.ico" in message or any(icon and icon in message for icon in icons):
                continue  # fetched when the browser pleases
            message = _LOCATION.sub(r"\1 ", message)
            messages.append(f"{entry.get('level')} {message}")
        return sorted(messages)  # failed loads may come in any order

    def snapshot(self, page: bytes, name="page.html", assets=None, screenshot=True) -> Snapshot:
        """Loads `page` and records what it shows."""
        driver = self.driver
        shot = Snapshot()
        # The page is loaded straight over the previous one at the same URL:
        # still a fresh document and a plain navigation, and much quicker
        # than a detour through about:blank, which swaps renderer processes.
        driver.get_log("browser")  # drop what earlier pages left
        self._cdp("Storage.clearDataForOrigin", origin=self.server.origin, storageTypes=_STORAGE)
        self._viewport(self.height)
        self._cdp("Emulation.setScriptExecutionDisabled", value=False)
        self.server.set_page(page, name, assets)
        try:
            driver.get(f"{self.server.origin}/page/{name}")  # returns after the load event
            driver.execute_script(_STILL_JS, STILL_CSS)
            driver.execute_async_script(_SETTLE_JS)
        except Exception as error:  # a time-out or a crashed tab
            lines = str(error).strip().splitlines()
            shot.load_error = f"{type(error).__name__}: {lines[0] if lines else ''}"
            return shot
        # From here on the page's own scripts are stopped: what they did up to
        # now is what is compared. Measuring sets off events (the capture
        # beyond the viewport resizes the view, which wakes resize handlers
        # and intersection observers), and a script answering them, with a
        # timer of its own, would make each load look different.
        self._cdp("Emulation.setScriptExecutionDisabled", value=True)
        data = driver.execute_script(_CONTENT_JS)
        shot.text, shot.title = data["text"], data["title"]
        shot.verbatim = [tuple(v) for v in data["verbatim"]]
        shot.forms = data["forms"]
        shot.attributes = [tuple(a) for a in data["attributes"]]
        shot.console = self._console(data["icons"])
        if screenshot:
            self._screenshot(shot)
        data = driver.execute_script(_LAYOUT_JS)
        shot.layout = list(zip(data["names"], data["excerpts"], data["layout"]))
        return shot

    def _screenshot(self, shot):
        """The whole page, in strips captured beyond the viewport: the page
        keeps the layout it has in the viewport it loaded in (a page sized
        in vh units would grow with a taller viewport), nothing is
        scrolled, and fixed elements appear once."""
        height = self.driver.execute_script(_HEIGHT_JS)
        shot.width, shot.height = self.width, height
        limit = min(height, self.max_screenshot_height or height)
        for top in range(0, limit, self.tile_height):
            clip = dict(x=0, y=top, width=self.width, height=min(self.tile_height, limit - top), scale=1)
            shot.tiles.append(self._cdp("Page.captureScreenshot", format="png", clip=clip,
                                        captureBeyondViewport=True, fromSurface=True)["data"])

    # ---- comparing

    def compare(self, original: bytes, filtered: bytes, name="page.html", assets=None,
                screenshot=True, artifacts=None) -> list[Difference]:
        """Every difference between the two pages as rendered. The original's
        snapshot is kept for the next few calls (the same original is
        compared with many filtered versions); the filtered page is always
        loaded afresh, so a page compared with itself is loaded twice."""
        key = (hashlib.sha256(original).hexdigest(), name, str(assets), screenshot)
        before = self._originals.get(key)
        if before is None:
            before = self.snapshot(original, name, assets, screenshot)
            self._originals[key] = before
            while len(self._originals) > self.keep_originals:
                self._originals.popitem(last=False)
        self._originals.move_to_end(key)
        after = self.snapshot(filtered, name, assets, screenshot)
        return differences(before, after, self.tile_height, artifacts)

    def save_screenshot(self, page: bytes, path, name="page.html", assets=None):
        """The whole page as one PNG, for a person to look at."""
        from PIL import Image
        shot = self.snapshot(page, name, assets)
        images = [Image.open(io.BytesIO(base64.b64decode(t))) for t in shot.tiles]
        whole = Image.new("RGB", (shot.width, sum(i.height for i in images)), "white")
        top = 0
        for image in images:
            whole.paste(image, (0, top))
            top += image.height
        whole.save(path)
        return shot


# --------------------------------------------------------------------------
# Differences, made readable


def _visible(text):
    return text.replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")


def excerpt(a: str, b: str, context=30):
    """Where two strings first differ, with a little text on either side:
    the whole differing stretch when it is short, its start otherwise."""
    i = 0
    while i < min(len(a), len(b)) and a[i] == b[i]:
        i += 1
    j = 0
    while j < min(len(a), len(b)) - i and a[-1 - j] == b[-1 - j]:
        j += 1
    start = max(0, i - context)

    def part(s):
        end = min(len(s), max(len(s) - j, i) + context, i + 3 * context)
        return ("…" if start else "") + _visible(s[start:end]) + ("…" if end < len(s) else "")

    return f"at {i}: «{part(a)}» became «{part(b)}»"


def _compare_lists(check, label, before, after, render, limit=3):
    out = []
    if len(before) != len(after):
        out.append(Difference(check, f"{len(before)} {label} became {len(after)}"))
    shown = 0
    for i, (x, y) in enumerate(zip(before, after)):
        if x != y:
            if shown == limit:
                out.append(Difference(check, "… and more"))
                break
            out.append(Difference(check, render(i, x, y)))
            shown += 1
    return out


def _render_verbatim(i, x, y):
    tag = x[0] if x[0] == y[0] else f"{x[0]}/{y[0]}"
    if x[1] != y[1]:
        return f"<{tag}> #{i} text {excerpt(x[1], y[1])}"
    return f"<{tag}> #{i} value {excerpt(x[2] or '', y[2] or '')}"


def _render_attribute(i, x, y):
    if x[:3] != y[:3]:
        return f"attribute #{i}: <{x[1]} {x[2]}> became <{y[1]} {y[2]}>"
    return f"<{x[1]} {x[2]}=…> (element {x[0]}) {excerpt(x[3], y[3])}"


def _render_form(i, x, y):
    return f"field #{i} {x!r} became {y!r}"


def _layout_differences(before, after):
    out = []
    if len(before) != len(after):
        out.append(Difference("layout", f"{len(before)} elements became {len(after)}"))
    differing = [i for i, (x, y) in enumerate(zip(before, after)) if x[2] != y[2]]
    if differing:
        i = differing[0]
        (name, text, (box_a, lines_a)), (_, _, (box_b, lines_b)) = before[i], after[i]
        what = f"<{name}> {text!r}"
        if box_a != box_b:
            change = "box {} became {}".format(*(tuple(round(v, 1) for v in b) for b in (box_a, box_b)))
        else:
            change = f"text line boxes {len(lines_a)} became {len(lines_b)}"
            for la, lb in zip(lines_a, lines_b):
                if la != lb:
                    change += ", first {} became {}".format(*(tuple(round(v, 1) for v in b) for b in (la, lb)))
                    break
        out.append(Difference("layout", f"{len(differing)} of {min(len(before), len(after))} elements moved;"
                                        f" first {what}: {change}"))
    return out


def _screenshot_differences(before, after, tile_height, artifacts):
    from PIL import Image, ImageChops
    out = []
    if before.height != after.height:
        out.append(Difference("screenshot", f"page height {before.height} px became {after.height} px"))
    count, bbox, saved = 0, None, False
    for index, (a, b) in enumerate(zip(before.tiles, after.tiles)):
        if a == b:
            continue
        image_a = Image.open(io.BytesIO(base64.b64decode(a))).convert("RGB")
        image_b = Image.open(io.BytesIO(base64.b64decode(b))).convert("RGB")
        w, h = min(image_a.width, image_b.width), min(image_a.height, image_b.height)
        image_a, image_b = image_a.crop((0, 0, w, h)), image_b.crop((0, 0, w, h))
        red, green, blue = ImageChops.difference(image_a, image_b).split()
        mask = ImageChops.lighter(ImageChops.lighter(red, green), blue).point(lambda v: 255 if v else 0)
        box = mask.getbbox()
        if box is None:
            continue
        count += mask.histogram()[255]
        top = index * tile_height
        box = (box[0], box[1] + top, box[2], box[3] + top)
        bbox = box if bbox is None else (min(bbox[0], box[0]), min(bbox[1], box[1]),
                                         max(bbox[2], box[2]), max(bbox[3], box[3]))
        if artifacts is not None and not saved:
            folder = pathlib.Path(artifacts)
            folder.mkdir(parents=True, exist_ok=True)
            image_a.save(folder / "original.png")
            image_b.save(folder / "filtered.png")
            mask.save(folder / "diff.png")
            saved = True
    if count:
        x0, y0, x1, y1 = bbox
        out.append(Difference("screenshot", f"{count} pixels differ within x {x0}..{x1 - 1},"
                                            f" y {y0}..{y1 - 1} (CSS px)"))
    return out


def differences(before: Snapshot, after: Snapshot, tile_height=16384, artifacts=None) -> list[Difference]:
    """Every way in which two snapshots differ, check by check."""
    if before.load_error or after.load_error:
        return [Difference("load", f"original: {before.load_error or 'loaded'};"
                                   f" filtered: {after.load_error or 'loaded'}")]
    out = []
    if before.title != after.title:
        out.append(Difference("text", f"title {excerpt(before.title, after.title)}"))
    if before.text != after.text:
        out.append(Difference("text", excerpt(before.text, after.text)))
    out += _compare_lists("verbatim", "verbatim elements", before.verbatim, after.verbatim, _render_verbatim)
    out += _compare_lists("forms", "form fields", before.forms, after.forms, _render_form)
    out += _compare_lists("attributes", "attributes", before.attributes, after.attributes, _render_attribute)
    if before.console != after.console:
        lost = [m for m in before.console if m not in after.console]
        new = [m for m in after.console if m not in before.console]
        detail = "; ".join([*(f"lost «{_visible(m)[:160]}»" for m in lost[:2]),
                            *(f"new «{_visible(m)[:160]}»" for m in new[:2])])
        out.append(Difference("console", detail or "the same messages, in other numbers"))
    out += _layout_differences(before.layout, after.layout)
    out += _screenshot_differences(before, after, tile_height, artifacts)
    return out
