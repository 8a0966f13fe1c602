"""A venue of simulated racks behind `seqctl serve`, and a headless Chromium
to look at its page: what the browser tests and the page's screenshots share.

The venue: a korvel bus of three units on a pseudo-terminal, a power
sequencer on a pseudo-terminal, and a korvel unit reached over tcp:// as
through a network serial server.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

CHROMIUM_FLAGS = [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
]

# A rack name that would run script if the page set it as markup.
MARKUP_NAME = '<img src=x onerror=alert(1)>'


# The exit code CTest takes as skipped.
SKIP = 77


def missing_browser():
    """Why the browser tests cannot run here, or None."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        return 'python3-selenium is not installed'
    if not find_chromium():
        return 'chromium is not installed'
    if not shutil.which('chromedriver'):
        return 'chromium-driver is not installed'
    return None


def build_dir_or_skip(test, usage):
    """The build folder the test was given; the test skipped (exit 77) when
    the browser or its driver is missing."""
    if len(sys.argv) < 2:
        sys.exit(usage)
    build = sys.argv.pop(1)
    why = missing_browser()
    if why:
        print('%s skipped: %s (apt-get install chromium chromium-driver python3-selenium)' % (test, why))
        sys.exit(SKIP)
    return build


def find_chromium():
    for name in ('chromium', 'chromium-browser', 'google-chrome'):
        path = shutil.which(name)
        if path:
            return path
    return None


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_until(check, timeout=10.0, step=0.05, what='condition'):
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError('timed out after %.1f s waiting for %s' % (timeout, what))
        time.sleep(step)


class Sim:
    """A simulator process: commands on its standard input, its JSON event
    lines (docs/simulators.md) collected as they come."""

    def __init__(self, program, args):
        self.events = []
        self.state = {}
        self.ready = {}
        self._lock = threading.Lock()
        self.proc = subprocess.Popen([program] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        wait_until(lambda: self.ready and self.state, what='the simulator to be ready')

    def _read(self):
        for line in self.proc.stdout:
            try:
                e = json.loads(line)
            except ValueError:
                continue
            with self._lock:
                kind = e.get('event')
                if kind == 'state':
                    self.state = e
                elif kind == 'ready':
                    self.ready = e
                else:
                    self.events.append(e)

    def command(self, line):
        self.proc.stdin.write(line + '\n')
        self.proc.stdin.flush()

    def requests(self):
        """The bytes of every request the unit took, as "FE 01 05 ..." text."""
        with self._lock:
            return [e['bytes'] for e in self.events if e.get('event') == 'request']

    def clear(self):
        with self._lock:
            self.events.clear()

    def happened(self, kind):
        """How many events of this kind came since the last clear()."""
        with self._lock:
            return sum(1 for e in self.events if e.get('event') == kind)

    def stop(self):
        """Ends the simulator; its exit status (0 when it ended by itself)."""
        if self.proc.poll() is None:
            try:
                self.command('quit')
                self.proc.stdin.close()
            except (BrokenPipeError, ValueError):
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        return self.proc.returncode


class Venue:
    """The simulators, the venue file and `seqctl serve`, in a temporary folder.
    Their standard error joins the caller's: the lines for people, and any
    sanitizer report, land in the test log."""

    def __init__(self, build, poll_seconds=1, amps_name=MARKUP_NAME, push=False, racks_extra=None, extra=None,
                 viewer=False, data=None):
        self.build = os.path.abspath(build)
        self.dir = tempfile.mkdtemp(prefix='seq-panel-')
        self.sims = []
        self.server = None
        try:
            self._start(poll_seconds, amps_name, push, racks_extra or {}, extra or {}, viewer,
                        data or os.path.join(self.dir, 'data'))
        except BaseException:
            self.stop()
            raise

    def program(self, *parts):
        path = os.path.join(self.build, *parts)
        if not os.access(path, os.X_OK):
            raise RuntimeError('%s is not built' % path)
        return path

    def _sim(self, name, args):
        sim = Sim(self.program('sim', name), args)
        self.sims.append(sim)
        return sim

    def _start(self, poll_seconds, amps_name, push, racks_extra, extra, viewer, data):
        self.stage_link = os.path.join(self.dir, 'stage')
        self.stage = self._sim('korvel-sim', ['--link', self.stage_link, '--units', '1,5,12', '--time-scale', '0.05'])
        self.amps = self._sim('power-sim', ['--link', os.path.join(self.dir, 'amps'), '--noise', '0',
                                            '--time-scale', '0.05'] + (['--push'] if push else []))
        self.foyer_port = free_port()
        self.foyer = self._sim('korvel-sim', ['--link', os.path.join(self.dir, 'foyer'), '--units', '3',
                                              '--tcp', str(self.foyer_port), '--time-scale', '0.05'])
        self.venue = {
            'format': 1,
            'name': '演示厅',
            'rack_gap_seconds': 0,
            # Serial racks by their COM names, as a venue file on site has
            # them; SEQ_COM<n> puts the simulators behind those names.
            'racks': [
                {'id': 'stage', 'name': '舞台左', 'port': 'COM3', 'protocol': 'korvel',
                 'units': [1, 5, 12], 'poll_seconds': poll_seconds},
                {'id': 'amps', 'name': amps_name, 'port': 'COM4',
                 'protocol': 'power', 'poll_seconds': poll_seconds},
                {'id': 'foyer', 'name': 'Foyer', 'port': 'tcp://127.0.0.1:%d' % self.foyer_port,
                 'protocol': 'korvel', 'units': [3], 'poll_seconds': poll_seconds},
            ],
        }
        # More of the venue file: outlet names by rack id, a schedule.
        for rack in self.venue['racks']:
            rack.update(racks_extra.get(rack['id'], {}))
        self.venue.update(extra)
        venue_file = os.path.join(self.dir, 'venue.json')
        with open(venue_file, 'w', encoding='utf-8') as f:
            json.dump(self.venue, f, ensure_ascii=False)
        token_file = os.path.join(self.dir, 'token')
        # A named viewer's and an operator's token beside the server's own, where this seqctl has named tokens.
        options = []
        self.viewer_token = None
        self.operator_token = None
        if viewer:
            tokens_file = os.path.join(self.dir, 'tokens')
            for name, role in (('watcher', 'viewer'), ('desk', 'operator')):
                added = subprocess.run([self.program('seqctl', 'seqctl'), 'serve', 'token', 'add', name, '--role', role,
                                        '--tokens', tokens_file], capture_output=True, text=True)
                if added.returncode == 0:
                    setattr(self, role + '_token', added.stdout.strip())
            if self.viewer_token:
                options += ['--tokens', tokens_file]
        # The event log and the history in the temporary folder, where this seqctl keeps them.
        serve_help = subprocess.run([self.program('seqctl', 'seqctl'), 'serve', '--help'], capture_output=True, text=True)
        if '--data' in serve_help.stdout + serve_help.stderr:
            options += ['--data', data]
        self.port = free_port()
        self.base = 'http://127.0.0.1:%d' % self.port
        out_file = os.path.join(self.dir, 'serve.out')
        with open(out_file, 'w') as out:
            self.server = subprocess.Popen(
                [self.program('seqctl', 'seqctl'), 'serve', '--venue', venue_file, '--token-file', token_file,
                 '--listen', '127.0.0.1:%d' % self.port] + options,
                stdin=subprocess.DEVNULL, stdout=out,
                env=dict(os.environ, SEQ_COM3=self.stage_link, SEQ_COM4=os.path.join(self.dir, 'amps')))
        # "seqctl: serving NAME at http://127.0.0.1:PORT/?login=CODE"
        self.login_address = wait_until(lambda: self._printed_address(out_file) or self._server_ended(),
                                        what='the printed address')
        self.login_used = False
        wait_until(lambda: os.path.exists(token_file) and os.path.getsize(token_file) > 0 or self._server_ended(),
                   what='the token file')
        with open(token_file) as f:
            self.token = f.read().strip()
        wait_until(lambda: self._answers() or self._server_ended(), what='the server to answer')
        if self._server_ended():
            raise RuntimeError('seqctl serve ended with %s' % self.server.returncode)

    @staticmethod
    def _printed_address(path):
        with open(path, encoding='utf-8') as f:
            for line in f:
                if line.startswith('seqctl: serving ') and ' at http' in line:
                    return line.rsplit(' at ', 1)[1].strip()
        return None

    def _server_ended(self):
        return self.server.poll() is not None

    def _answers(self):
        try:
            return self.api('GET', '/api/venue')[0] == 200
        except OSError:
            return False

    def api(self, method, path, body=None):
        """A script's request (Bearer token); (status, JSON or None)."""
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={'Authorization': 'Bearer ' + self.token,
                                              'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                return r.status, json.loads(r.read() or b'null')
        except urllib.error.HTTPError as e:
            try:
                return e.code, json.loads(e.read() or b'null')
            except ValueError:
                return e.code, None

    def sign_in_as(self, browser, token):
        """Signed out, then in again by the sign-in form with this token."""
        browser.delete_all_cookies()
        browser.get('about:blank')
        browser.get(self.base + '/')
        wait_until(lambda: browser.execute_script("return !document.getElementById('signIn').hidden"),
                   what='the sign-in form')
        browser.find_element('css selector', '#signInToken').send_keys(token)
        browser.find_element('css selector', '#signIn button[type=submit]').click()
        wait_until(lambda: browser.execute_script("return document.querySelectorAll('.rack').length") == 3,
                   what='the page signed in')

    def sign_in(self, browser):
        """Opens the page signed in: the printed address the first time (its
        login code is good once), else the page's sign-in form with the token,
        unless the browser's session cookie already lets it in."""
        if not self.login_used:
            self.login_used = True
            browser.get(self.login_address)
            return
        browser.get(self.base + '/')
        shown = wait_until(lambda: browser.execute_script(
            "const f = document.getElementById('signIn');"
            "return !f ? null : !f.hidden ? 'form' : document.querySelector('.rack') ? 'page' : null"),
            what='the page or its sign-in form')
        if shown == 'form':
            browser.find_element('css selector', '#signInToken').send_keys(self.token)
            browser.find_element('css selector', '#signIn button[type=submit]').click()

    def stop(self):
        """Ends the server (SIGTERM) and the simulators; what did not end
        cleanly, as a list of texts."""
        problems = []
        if self.server:
            if self.server.poll() is None:
                self.server.terminate()
                try:
                    self.server.wait(5)
                except subprocess.TimeoutExpired:
                    self.server.kill()
                    self.server.wait(5)
                    problems.append('seqctl serve did not end within 5 s of SIGTERM')
            if self.server.returncode != 0:
                problems.append('seqctl serve ended with %s' % self.server.returncode)
        for sim in self.sims:
            code = sim.stop()
            if code != 0:
                problems.append('%s ended with %s' % (sim.proc.args[0], code))
        return problems

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def start_browser(width, height, profile_dir, scale=1):
    """A fresh headless Chromium whose page area is width x height CSS
    pixels, drawn at scale device pixels each."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = find_chromium()
    for flag in CHROMIUM_FLAGS:
        options.add_argument(flag)
    options.add_argument('--user-data-dir=' + profile_dir)
    options.add_argument('--window-size=%d,%d' % (width, height))
    options.add_argument('--hide-scrollbars')
    options.add_argument('--force-device-scale-factor=%g' % scale)
    options.add_argument('--lang=zh-CN')
    driver = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)
    # --window-size sets the outer window; make the page area the size asked for.
    inner = driver.execute_script('return [window.innerWidth, window.innerHeight]')
    if inner != [width, height]:
        outer = driver.get_window_size()
        driver.set_window_size(outer['width'] + width - inner[0], outer['height'] + height - inner[1])
    return driver


def resize(driver, width, height):
    """The page area at width x height CSS pixels."""
    inner = driver.execute_script('return [window.innerWidth, window.innerHeight]')
    if inner != [width, height]:
        outer = driver.get_window_size()
        driver.set_window_size(outer['width'] + width - inner[0], outer['height'] + height - inner[1])


class Looks:
    """What a test asks of the page in self.browser."""

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def one(self, selector):
        return self.browser.find_element('css selector', selector)

    def text(self, selector):
        return self.js('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', selector)

    def texts(self, selector):
        return self.js('return [...document.querySelectorAll(arguments[0])].map(e => e.textContent)', selector)

    def attr(self, selector, name):
        return self.js('const e = document.querySelector(arguments[0]); return e ? e.getAttribute(arguments[1]) : null',
                       selector, name)

    def count(self, selector):
        return self.js('return document.querySelectorAll(arguments[0]).length', selector)

    def click(self, selector):
        e = self.one(selector)
        # Clear of the sticky header, as a finger would find it.
        self.js("arguments[0].scrollIntoView({block: 'center'})", e)
        e.click()

    def wait_text(self, selector, check, what, timeout=10):
        return wait_until(lambda: (lambda v: v if v is not None and check(v) else None)(self.text(selector)),
                          timeout=timeout, what='%s (%s)' % (what, selector))

    def open_as(self, venue, width, height, lang, view='racks'):
        """The page at this size in this language, signed in, every rack read once."""
        resize(self.browser, width, height)
        if not self.browser.current_url.startswith(venue.base):
            venue.sign_in(self.browser)
            wait_until(lambda: self.count('.rack') == 3, what='three racks')
        self.js("localStorage.setItem('seq-panel-lang', arguments[0])", lang)
        # Loaded afresh: from the same page, an address that differs only after '#' would not load it.
        self.browser.get('about:blank')
        self.browser.get(venue.base + ('/#log' if view == 'log' else '/'))
        wait_until(lambda: self.count('.rack') == 3, what='three racks')
        self.wait_text('[data-rack="amps"] [data-slot="10"] .slot-alarm', bool, 'the currents read')
        self.wait_text('[data-rack="stage"] [data-unit="12"] .unit-firmware', bool, 'the bus read')
        assert self.attr('html', 'lang') == ('zh-CN' if lang == 'zh' else 'en')
