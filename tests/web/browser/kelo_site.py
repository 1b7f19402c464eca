"""A site for the web console's browser tests: simulated terminals on
pseudo-terminals, collected once into a store in a temporary folder, a user
per role, `kelo serve` on a free loopback port, and headless Chromium driven
by Selenium.

The programs come from the environment CTest sets: KELO (kelo), KELO_SIM
(kelo-sim); screenshots go to KELO_BROWSER_OUT. Every wait is bounded and
waits for something to happen: a line on a pipe, an element on a page."""

import base64
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

WAIT_SECONDS = 15
PASSWORD = "a long enough password"
USERS = {"ada": "admin", "carl": "clerk", "vera": "viewer"}


def read_line(process, what, seconds=WAIT_SECONDS):
    """The first line the process writes on its standard output, waited for
    up to `seconds`."""
    end = time.monotonic() + seconds
    line = b""
    while not line.endswith(b"\n"):
        left = end - time.monotonic()
        ready, _, _ = select.select([process.stdout], [], [], max(left, 0))
        if not ready:
            raise AssertionError(f"{what} said nothing in {seconds} s")
        byte = os.read(process.stdout.fileno(), 1)
        if not byte:
            raise AssertionError(f"{what} ended: {process.stderr.read().decode(errors='replace')}")
        line += byte
    return line.decode().strip()


def run(args, stdin=None, seconds=60):
    """Runs a kelo command to its end; its standard output."""
    done = subprocess.run(args, input=stdin, capture_output=True, text=True, timeout=seconds)
    return done


class Site:
    """Terminals, a store collected from them, users, `kelo serve` and a
    browser. `terminals`: (name, records) pairs each served by a kelo-sim of
    its own; `silent`: names of terminals on a line nothing answers on."""

    def __init__(self, terminals=(("front-door", 40), ("warehouse", 25)), silent=("loading-bay",),
                 people=True, scale=1):
        self.kelo = os.environ["KELO"]
        self.sim = os.environ["KELO_SIM"]
        self.out = os.environ.get("KELO_BROWSER_OUT") or tempfile.mkdtemp(prefix="kelo-browser-")
        os.makedirs(self.out, exist_ok=True)
        self.terminals = terminals
        self.silent = silent
        self.people = people
        self.scale = scale
        self.processes = []
        self.silentLines = []
        self.driver = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="kelo-site-")
        try:
            self.config = os.path.join(self.folder, "kelo.toml")
            self._write_config()
            collected = run([self.kelo, "collect", "--once", "--config", self.config])
            if "stored" not in collected.stdout:
                raise AssertionError("collect stored nothing: " + collected.stdout + collected.stderr)
            if self.people:
                self._import_people()
            for name, role in USERS.items():
                self.add_user(name, role)
            self._serve()
            self._browse()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_):
        if self.driver:
            self.driver.quit()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=WAIT_SECONDS)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        for master, slave in self.silentLines:
            os.close(master)
            os.close(slave)
        shutil.rmtree(self.folder, ignore_errors=True)

    def _start(self, args):
        process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.processes.append(process)
        return process

    def _write_config(self):
        lines = []
        for seed, (name, records) in enumerate(self.terminals, start=1):
            sim = self._start([self.sim, "--records", str(records), "--seed", str(seed)])
            device = read_line(sim, "kelo-sim")
            lines.append((device, name))
        for name in self.silent:
            master, slave = pty.openpty()
            self.silentLines.append((master, slave))
            lines.append((os.ttyname(slave), name))
        with open(self.config, "w") as config:
            config.write(f'store = "{self.folder}/attendance.db"\n'
                         '[schedule]\nevery = "15m"\n[policy]\nretries = 0\n'
                         # kelo-sim's keys: 0 in, 1 out, 2 break out, 3 break in.
                         '[keys]\n0 = "in"\n1 = "out"\n2 = "break-out"\n3 = "break-in"\n')
            for device, name in lines:
                config.write(f'[[line]]\ndevice = "{device}"\n'
                             f'terminal = [ {{ number = 0, name = "{name}" }} ]\n')

    def _import_people(self):
        """Everyone whose card was clocked, in two departments."""
        export = run([self.kelo, "export", "--config", self.config]).stdout.splitlines()
        cards = sorted({row.split(",")[3] for row in export[1:] if row})
        path = os.path.join(self.folder, "people.csv")
        with open(path, "w") as people:
            people.write("card,employee,name,department,valid_from,valid_to\n")
            for n, card in enumerate(cards, start=1):
                department = "Assembly" if n % 2 else "Dispatch"
                people.write(f"{card},E{n:03},Person {n:02},{department},,\n")
        done = run([self.kelo, "people", "import", path, "--config", self.config])
        if done.returncode != 0:
            raise AssertionError("people import: " + done.stderr)

    def add_user(self, name, role, password=PASSWORD):
        done = run([self.kelo, "user", "add", name, "--role", role, "--password-stdin", "--config",
                    self.config], stdin=password + "\n")
        if done.returncode != 0:
            raise AssertionError("user add: " + done.stderr)

    def _serve(self):
        serve = self._start([self.kelo, "serve", "--config", self.config, "--listen", "127.0.0.1:0"])
        said = read_line(serve, "kelo serve")
        self.url = said.split("listening on ", 1)[1].split()[0].rstrip("/")

    def _browse(self):
        self.driver = self.browser(self.scale)

    def browser(self, scale):
        """A further browser at this device scale (the caller quits it)."""
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1280,900",
                     f"--force-device-scale-factor={scale}",
                     "--user-data-dir=" + tempfile.mkdtemp(prefix="chromium-", dir=self.folder)):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        driver.set_page_load_timeout(WAIT_SECONDS)
        return driver

    # What the tests do in the browser.

    def open(self, path):
        self.driver.get(self.url + path)

    def wait_for(self, css):
        return WebDriverWait(self.driver, WAIT_SECONDS).until(
            expected_conditions.presence_of_element_located((By.CSS_SELECTOR, css)))

    def find(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def log_in(self, user, password=PASSWORD, here=False):
        """Fills in the login form: a fresh one, or with `here` the one shown."""
        if not here:
            self.open("/login")
        self.wait_for("#login-form")
        self.driver.find_element(By.ID, "user").send_keys(user)
        self.driver.find_element(By.ID, "password").send_keys(password)
        self.driver.find_element(By.ID, "login").click()

    def log_in_as(self, user, here=False):
        self.log_in(user, here=here)
        self.wait_for("#logout")

    def text(self, css):
        """The element's text as written, whatever the stylesheet makes of its case."""
        return self.wait_for(css).get_attribute("textContent")

    def log_out(self):
        self.driver.find_element(By.ID, "logout").click()
        self.wait_for("#login-form")

    def screenshot(self, name):
        """The whole page, beyond the window too, as NAME@SCALEx.png in the
        output folder."""
        shot = self.driver.execute_cdp_cmd(
            "Page.captureScreenshot", {"captureBeyondViewport": True, "fromSurface": True})
        path = os.path.join(self.out, f"{name}@{self.scale}x.png")
        with open(path, "wb") as png:
            png.write(base64.b64decode(shot["data"]))
        return path


class SiteTestCase(unittest.TestCase):
    """One site for all the tests of a class, each test starting logged
    out on the login page. `site_class` is the site the class runs on."""

    site_class = Site

    @classmethod
    def setUpClass(cls):
        cls.site = cls.site_class().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.site.__exit__(None, None, None)

    def setUp(self):
        self.site.open("/login")
        self.site.driver.delete_all_cookies()
