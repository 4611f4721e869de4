#!/usr/bin/env python3
"""The playground in headless Chromium, opened from disk and served over
HTTP: a page loaded through the file chooser, dropped on the page and typed
into the input box, then every mode pair in both profiles chosen in the
form. Each time, the output box, the rendered output, the stated sizes and
the downloaded output must match what pagefilter-cli gives for the same
page and options (the file program's output stored with the shared test
pages, for the pages and modes it has); and the browser's console must hold
no error.

    playground_check.py PLAYGROUND_DIR PAGEFILTER_CLI EXAMPLE_PAGE

PAGEFILTER_TEST_PAGES names the set of test pages (tests/support/reference.py).
Needs Debian's chromium, chromium-driver and python3-selenium."""
import base64
import functools
import http.server
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "support"))

from reference import TestPages  # noqa: E402

WAIT = 60  # seconds; the machine may be busy
TEST_PAGES = TestPages()


def expected(cli, page, whitespace, body, safe):
    name = None if safe else TEST_PAGES.find(page)
    if name is not None:
        return TEST_PAGES.output(name, whitespace, body)
    args = [cli, "-w", str(whitespace), "-b", str(body)] + (["--safe"] if safe else [])
    return subprocess.run(args, input=page, stdout=subprocess.PIPE, check=True).stdout


def as_text(data):
    """What a text box shows of these bytes: UTF-8, line breaks as LF."""
    return data.decode("utf-8", errors="replace").replace("\r\n", "\n").replace("\r", "\n")


def size_text(count):
    """The playground's own way of writing a size (formatBytes)."""
    if count < 10000:
        return f"{count} B"
    if count < 10e6:
        return f"{count / 1e3:.1f} kB"
    return f"{count / 1e6:.1f} MB"


class Playground:
    def __init__(self, driver, url):
        self.driver = driver
        driver.get(url)
        WebDriverWait(driver, WAIT).until(lambda d: d.execute_script(
            "return window.pagefilter !== undefined && document.getElementById('output').value !== ''"))
        self.elements = {name: driver.find_element(By.ID, name)
                         for name in ("whitespace", "body", "safe", "file", "input", "download")}
        self.chosen = self.state()["chosen"]
        self.runs = 0

    def state(self):
        """What the page shows, read in one call."""
        return self.driver.execute_script("""
            const $ = (id) => document.getElementById(id);
            return {
              chosen: [Number($('whitespace').value), Number($('body').value), $('safe').checked],
              output: $('output').value, outputView: $('output-view').srcdoc, inputView: $('input-view').srcdoc,
              stats: $('stats').textContent,
            };""")

    def mark(self):
        # A marker in the statistics that the next run replaces, so that a
        # run whose figures repeat the last ones is seen all the same.
        self.driver.execute_script("document.getElementById('stats').textContent = 'waiting'")

    def settled(self, until=lambda stats: stats != "waiting"):
        """Waits for the run that the last action started."""
        try:
            WebDriverWait(self.driver, WAIT).until(
                lambda d: until(d.execute_script("return document.getElementById('stats').textContent")))
        except TimeoutException:
            raise AssertionError(f"the playground did not run: {self.state()['stats']!r}") from None

    def choose(self, whitespace, body, safe):
        """Chooses the modes and the profile in the form, as a user does."""
        for index, (name, value) in enumerate((("whitespace", whitespace), ("body", body))):
            if self.chosen[index] != value:
                self.mark()
                Select(self.elements[name]).select_by_value(str(value))
                self.settled()
        if self.chosen[2] != safe:
            self.mark()
            self.elements["safe"].click()
            self.settled()
        self.chosen = [whitespace, body, safe]

    def open_file(self, path):
        self.mark()
        self.elements["file"].send_keys(path)
        self.settled()

    def drop(self, name, data):
        self.mark()
        self.driver.execute_script("""
            const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], arguments[0], { type: 'text/html' }));
            document.querySelector('main').dispatchEvent(
              new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        """, name, base64.b64encode(data).decode())
        self.settled()

    def type_in(self, text):
        # The playground runs once typing has paused: wait for the run that
        # saw the whole text (an earlier one may have seen part of it).
        box = self.elements["input"]
        box.clear()
        box.send_keys(text)
        whole = size_text(len(text.encode())) + " → "
        self.settled(lambda stats: stats.startswith(whole))

    def download(self, folder, expected_name):
        path = os.path.join(folder, expected_name)
        if os.path.exists(path):
            os.remove(path)
        self.elements["download"].click()
        deadline = time.monotonic() + WAIT
        while not os.path.exists(path) or os.path.exists(path + ".crdownload"):
            if time.monotonic() > deadline:
                raise AssertionError(f"no download {expected_name} in {os.listdir(folder)}")
            time.sleep(0.05)
        with open(path, "rb") as f:
            return f.read()


def check_page(playground, cli, page, name, download_name, downloads, pairs, failures):
    for whitespace, body, safe in pairs:
        what = f"{name}, -w {whitespace} -b {body}{' --safe' if safe else ''}"
        playground.choose(whitespace, body, safe)
        wanted = expected(cli, page, whitespace, body, safe)
        shown = playground.state()
        problems = []
        if shown["chosen"] != [whitespace, body, safe]:
            problems.append(f"the form reads {shown['chosen']}")
        if shown["output"] != as_text(wanted):
            problems.append("the output box differs")
        if shown["outputView"] != wanted.decode("utf-8", errors="replace"):
            problems.append("the rendered output differs")
        if shown["inputView"] != page.decode("utf-8", errors="replace"):
            problems.append("the rendered input differs")
        stats = shown["stats"]
        if not stats.startswith(f"{size_text(len(page))} → {size_text(len(wanted))} ") or " ms" not in stats:
            problems.append(f"the statistics read {stats!r}")
        if download_name is not None:
            got = playground.download(downloads, download_name)
            if got != wanted:
                problems.append(f"the download is {len(got)} bytes, pagefilter-cli gives {len(wanted)}")
        playground.runs += 1
        if problems:
            failures.append(f"{what}: {'; '.join(problems)}")


def console_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def main():
    folder, cli, example_path = sys.argv[1:4]
    folder = os.path.abspath(folder)
    example = open(example_path, "rb").read()
    # Valid UTF-8, with what both stages and the safe profile act on.
    dropped = TEST_PAGES.page("utf8")
    # Typed keys: no tab, which would move the focus on.
    typed = "<html>\n<body>\n<p>one   two\nthree</p>\n<!-- note -->\n<pre>  kept  </pre>\n"
    pairs = [(w, b, s) for s in (False, True) for w in range(4) for b in range(4, 8)]

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    failures = []
    runs = 0
    with tempfile.TemporaryDirectory(prefix="pagefilter-playground-") as scratch:
        downloads = os.path.join(scratch, "downloads")
        os.mkdir(downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         f"--user-data-dir={scratch}/profile", "--window-size=1400,1000"):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {
            "download.default_directory": downloads, "download.prompt_for_download": False,
            "profile.default_content_setting_values.automatic_downloads": 1})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        # A click returns once its event has run, not after the frames that
        # it reloads.
        options.page_load_strategy = "eager"
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            # From disk, every mode pair in both profiles on the example;
            # served, a share of them (the same files, another origin).
            urls = [("from disk", "file://" + os.path.join(folder, "index.html"), 1),
                    ("over HTTP", f"http://127.0.0.1:{server.server_address[1]}/index.html", 4)]
            for origin, url, step in urls:
                playground = Playground(driver, url)
                # The example through the file chooser, each output downloaded;
                # then a page dropped and a page typed in.
                playground.open_file(os.path.abspath(example_path))
                check_page(playground, cli, example, f"{origin}: the example (chosen)", "abcx0_.filtered",
                           downloads, pairs[::step], failures)
                playground.drop("dropped.html", dropped)
                check_page(playground, cli, dropped, f"{origin}: a random page (dropped)", "dropped.filtered.html",
                           downloads, pairs[::5 * step], failures)
                playground.type_in(typed)
                check_page(playground, cli, typed.encode(), f"{origin}: a page typed in", None, downloads,
                           pairs[::3 * step], failures)
                runs += playground.runs
                errors = console_errors(driver)
                if errors:
                    failures.append(f"{origin}: console errors: {errors}")
        finally:
            driver.quit()
            server.shutdown()

    for failure in failures:
        print("FAILED", failure)
    print(f"playground: {runs - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
