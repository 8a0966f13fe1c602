#!/usr/bin/env python3
"""The venue panel speaks one language at a time: headless Chromium against
`seqctl serve` and the simulators. In each language, after a status reading,
a report the power unit pushed, a lost port and the port back, every text
the page shows (traffic rows included) is in that language, apart from the
venue file's names and the units' own texts, bytes, numbers and units.

    python3 test_words.py BUILD_DIR [unittest options]

Ends with 77 (skipped) when chromium, chromium-driver or python3-selenium is
missing.
"""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_kit  # noqa: E402
from panel_kit import wait_until  # noqa: E402


# Every text a reader meets: visible text (the traffic views opened first),
# the titles and labels of visible elements and the window's title. Each
# with the language it is marked in: the language switch names the other one.
VISIBLE_TEXTS = r"""
for (const d of document.querySelectorAll('details')) d.open = true;
const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
const langOf = (e) => { const l = e.closest('[lang]'); return l ? l.lang : ''; };
const texts = [[document.title, document.documentElement.lang]];
const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n = walk.nextNode(); n; n = walk.nextNode()) {
  const e = n.parentElement;
  if (n.textContent.trim() && e && !e.closest('template, script') && shown(e)) texts.push([n.textContent, langOf(e)]);
}
for (const e of document.querySelectorAll('[title], [aria-label]')) {
  if (!shown(e)) continue;
  for (const a of ['title', 'aria-label']) if (e.getAttribute(a)) texts.push([e.getAttribute(a), langOf(e)]);
}
return texts;
"""

HAN = re.compile(r'[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]')
LATIN_WORD = re.compile(r'[A-Za-z]+')
# Bytes in hexadecimal, firmware numbers and other numbers, units of measure.
NEUTRAL = re.compile(r'\b[0-9A-F]{2}\b|\d+(\.\d+)*|\bmA\b')


class Words(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.venue = panel_kit.Venue(BUILD, push=True)
        cls.profile = tempfile.mkdtemp(prefix='seq-chromium-')
        cls.browser = panel_kit.start_browser(1280, 900, cls.profile)
        # What the venue file names: the venue, racks, ports and protocols; and the account signed in.
        v = cls.venue.venue
        me = cls.venue.api('GET', '/api/venue')[1].get('me')
        cls.names = sorted({v['name']} | {r[k] for r in v['racks'] for k in ('name', 'port', 'protocol')} |
                           ({me['name']} if me else set()), key=len, reverse=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        problems = cls.venue.stop()
        cls.venue.remove()
        if problems:
            raise AssertionError('; '.join(problems))

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def attr(self, selector, name):
        return self.js('const e = document.querySelector(arguments[0]); return e ? e.getAttribute(arguments[1]) : null',
                       selector, name)

    def strangers(self, lang):
        """The page's texts, each with what in it is not in lang."""
        found = []
        for text, marked in self.js(VISIBLE_TEXTS):
            if marked and not marked.startswith(lang):
                continue
            rest = text
            for name in self.names:
                rest = rest.replace(name, ' ')
            rest = NEUTRAL.sub(' ', rest)
            foreign = HAN.findall(rest) if lang == 'en' else LATIN_WORD.findall(rest)
            if foreign:
                found.append((text, ''.join(foreign) if lang == 'en' else ' '.join(foreign)))
        return found

    def assert_in_language(self, lang, moment):
        self.assertEqual(self.strangers(lang), [], '%s page, %s' % (lang, moment))

    def open_in(self, lang):
        venue = self.venue
        venue.sign_in(self.browser)
        self.js("localStorage.setItem('seq-panel-lang', arguments[0])", lang)
        self.browser.refresh()
        wait_until(lambda: self.js("return document.querySelectorAll('.rack').length") == 3, what='three racks')
        self.assertEqual(self.attr('html', 'lang'), 'zh-CN' if lang == 'zh' else 'en')

    def test_each_language_alone(self):
        venue = self.venue
        rack = '[data-rack="foyer"]'
        for lang in ('zh', 'en'):
            with self.subTest(lang=lang):
                self.open_in(lang)
                # A status reading of every unit, and reports the power unit sent unasked.
                for r, unit in (('stage', 1), ('stage', 5), ('stage', 12), ('foyer', 3)):
                    wait_until(lambda: self.js("return document.querySelector(arguments[0]).textContent",
                                               '[data-rack="%s"] [data-unit="%d"] .unit-firmware' % (r, unit)),
                               what='unit %d read' % unit)
                venue.amps.clear()
                wait_until(lambda: venue.amps.happened('push') >= 2, what='two pushed reports')
                wait_until(lambda: self.js("return document.querySelectorAll("
                                           "'[data-rack=\"amps\"] .traffic tbody tr[data-dir=\"received\"]').length") > 0,
                           what='the reports in the traffic view')
                self.assert_in_language(lang, 'after the readings')

                venue.foyer.command('tcp off')
                venue.foyer.command('drop')
                wait_until(lambda: self.attr(rack, 'data-link') == 'lost', what='the rack lost')
                self.assert_in_language(lang, 'with a port lost')

                venue.foyer.command('tcp on')
                wait_until(lambda: self.attr(rack, 'data-link') == 'open', timeout=20, what='the rack back')
                wait_until(lambda: self.attr(rack + ' .link-banner', 'data-kind') == 'back', what='the note it is back')
                self.assert_in_language(lang, 'with the port back')


if __name__ == '__main__':
    BUILD = panel_kit.build_dir_or_skip('browser_words', __doc__)
    unittest.main(verbosity=2)
