#!/usr/bin/env python3
"""The venue page against axe-core's WCAG 2 A and AA rules, in headless
Chromium against `seqctl serve` and the simulators: every view (the sign-in
form, the racks with their traffic open, a power rack's chart, the event
log, a question before switching off) at 360 px and at desktop width, in
both languages.

    python3 test_axe.py BUILD_DIR [unittest options]

axe-core (a pinned version) is installed by npm into BUILD_DIR/axe-core once
and taken from there afterwards. Ends with 77 (skipped) when chromium,
chromium-driver or python3-selenium is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_kit  # noqa: E402
from panel_kit import wait_until  # noqa: E402

AXE_VERSION = '4.14.1'

RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa']}})
  .then(r => done(r.violations.map(v => v.id + ': ' + v.help + ' at ' +
                                   v.nodes.map(n => n.target.join(' ') + ' (' + n.failureSummary + ')').join('; '))))
  .catch(e => done(['axe failed: ' + e]));
"""


def axe_source(build):
    """axe.min.js of the pinned version, installed into the build tree the first time."""
    prefix = os.path.join(os.path.abspath(build), 'axe-core')
    path = os.path.join(prefix, 'node_modules', 'axe-core', 'axe.min.js')
    package = os.path.join(prefix, 'node_modules', 'axe-core', 'package.json')
    if not os.path.exists(path) or ('"version": "%s"' % AXE_VERSION) not in open(package, encoding='utf-8').read():
        subprocess.run(['npm', 'install', '--prefix', prefix, '--no-audit', '--no-fund', '--no-save',
                        'axe-core@' + AXE_VERSION], check=True, stdout=sys.stderr)
    with open(path, encoding='utf-8') as f:
        return f.read()


class Accessible(panel_kit.Looks, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.axe = axe_source(BUILD)
        cls.venue = panel_kit.Venue(BUILD, amps_name='功放房')
        cls.profile = tempfile.mkdtemp(prefix='seq-chromium-')
        cls.browser = panel_kit.start_browser(1280, 900, cls.profile)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        problems = cls.venue.stop()
        cls.venue.remove()
        if problems:
            raise AssertionError('; '.join(problems))

    def violations(self):
        if not self.js('return !!window.axe'):
            self.js(self.axe)
        return self.browser.execute_async_script(RUN_AXE)

    # Each view as a reader meets it, from a page opened afresh.
    def sign_in_form(self, width, height, lang):
        panel_kit.resize(self.browser, width, height)
        self.js("localStorage.setItem('seq-panel-lang', arguments[0])", lang)
        self.browser.delete_all_cookies()
        self.browser.get(self.venue.base + '/')
        wait_until(lambda: self.js("return !document.getElementById('signIn').hidden"), what='the sign-in form')
        wait_until(lambda: self.text('#notice'), what='the note to sign in')

    def racks(self, width, height, lang):
        self.open_as(self.venue, width, height, lang)
        self.js("for (const d of document.querySelectorAll('.traffic')) d.open = true")
        wait_until(lambda: self.count('[data-rack="stage"] .traffic tbody tr'), what='traffic rows')

    def chart(self, width, height, lang):
        self.open_as(self.venue, width, height, lang)
        self.click('[data-rack="amps"] .chart summary')
        wait_until(lambda: self.count('[data-rack="amps"] .chart-slot[data-slot="10"] svg path'), timeout=20,
                   what='the chart drawn')

    def log_view(self, width, height, lang):
        self.open_as(self.venue, width, height, lang, view='log')
        wait_until(lambda: self.count('#logList .log-row'), what='rows of the log')

    def question(self, width, height, lang):
        self.open_as(self.venue, width, height, lang)
        self.click('[data-rack="amps"] [data-action="rack-off"]')
        wait_until(lambda: self.one('#confirm').is_displayed(), what='the question')

    def test_every_view_passes(self):
        views = (self.sign_in_form, self.racks, self.chart, self.log_view, self.question)
        for width, height in ((360, 740), (1280, 900)):
            for lang in ('zh', 'en'):
                for view in views:
                    with self.subTest(view=view.__name__, width=width, lang=lang):
                        view(width, height, lang)
                        self.assertEqual(self.violations(), [])
                        if view == self.sign_in_form:
                            # Signed in again for the views after it.
                            self.venue.sign_in(self.browser)
                            wait_until(lambda: self.count('.rack') == 3, what='three racks')


if __name__ == '__main__':
    BUILD = panel_kit.build_dir_or_skip('browser_axe', __doc__)
    unittest.main(verbosity=2)
