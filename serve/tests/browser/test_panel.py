#!/usr/bin/env python3
"""The venue panel in a real browser: headless Chromium driven by selenium
against `seqctl serve` and the simulators, at desktop width and at 360 px.

    python3 test_panel.py BUILD_DIR [unittest options]

Ends with 77 (skipped) when chromium, chromium-driver or python3-selenium is
missing.
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_kit  # noqa: E402
from panel_kit import MARKUP_NAME, wait_until  # noqa: E402

venue = None


def setUpModule():
    global venue
    venue = panel_kit.Venue(BUILD)


def tearDownModule():
    if venue:
        problems = venue.stop()
        venue.remove()
        # A crash, a sanitizer's report or a hang at the end fails the run.
        if problems:
            raise AssertionError('; '.join(problems))


class Panel(panel_kit.Looks):
    """The tests, run once per window size (the subclasses below)."""

    WIDTH = HEIGHT = None

    @classmethod
    def setUpClass(cls):
        cls.profile = tempfile.mkdtemp(prefix='seq-chromium-')
        cls.browser = panel_kit.start_browser(cls.WIDTH, cls.HEIGHT, cls.profile)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        try:
            # The browser's history has the page's addresses, never the token.
            with open(os.path.join(cls.profile, 'Default', 'History'), 'rb') as f:
                history = f.read()
            if venue.base.encode() not in history:
                raise AssertionError('the page is not in the browser history: nothing was looked at')
            if venue.token.encode() in history:
                raise AssertionError('the token is in the browser history')
        finally:
            shutil.rmtree(cls.profile, ignore_errors=True)

    # ---- helpers (besides panel_kit.Looks') ----

    def background(self, selector):
        return self.js('return getComputedStyle(document.querySelector(arguments[0])).backgroundColor', selector)

    def say_yes(self):
        """Yes to the question the page asks before switching anything off."""
        wait_until(lambda: self.one('#confirm').is_displayed(), what='the question before switching off')
        self.one('#confirmOk').click()

    def open_page(self):
        """The page as the operator opens it: the address seqctl printed
        (or, that used, the sign-in form); then every rack read once."""
        venue.sign_in(self.browser)
        wait_until(lambda: self.js("return document.querySelectorAll('.rack').length") == 3, what='three racks')
        for unit in (1, 5, 12):
            self.wait_text('[data-rack="stage"] [data-unit="%d"] .unit-firmware' % unit, bool, 'unit %d read' % unit)
        self.wait_text('[data-rack="foyer"] [data-unit="3"] .unit-firmware', bool, 'the network unit read')
        self.wait_text('[data-rack="amps"] [data-slot="10"] .slot-alarm', bool, 'the currents read')
        self.js('window.seqNotReloaded = true')

    def assert_not_reloaded(self):
        self.assertTrue(self.js('return window.seqNotReloaded === true'), 'the page was loaded again')

    def assert_fits_width(self):
        width = self.js('return window.innerWidth')
        self.assertEqual(width, self.WIDTH)
        self.assertLessEqual(self.js('return document.documentElement.scrollWidth'), width,
                             'the page scrolls sideways')

    def tearDown(self):
        # Whatever a test left open, the next one starts in Chinese.
        self.js("try { localStorage.clear() } catch (e) {}")

    # ---- the tests ----

    def test_token_opens_the_page_and_shows_every_rack(self):
        # Not signed in (no cookie yet): the sign-in form and no rack.
        self.browser.delete_all_cookies()
        self.browser.get(venue.base + '/')
        wait_until(lambda: self.js("return !document.getElementById('signIn').hidden"), what='the sign-in form')
        self.assertEqual(self.js("return document.querySelectorAll('.rack').length"), 0)
        # A wrong token in the form: still no rack.
        self.one('#signInToken').send_keys('0' * len(venue.token))
        self.one('#signIn button[type=submit]').click()
        self.wait_text('#notice', lambda t: t in ('令牌不对', 'Wrong token'), 'the wrong token note')
        self.assertEqual(self.js("return document.querySelectorAll('.rack').length"), 0)
        # A used or unknown login code opens nothing.
        self.browser.get(venue.base + '/?login=' + '0' * 64)
        self.assertIsNone(self.js("return document.getElementById('racks')"))

        self.open_page()
        self.assertNotIn('token', self.browser.current_url, 'the token stays in the address bar')
        self.assertNotIn('login', self.browser.current_url, 'the login code stays in the address bar')
        self.assertNotIn(venue.token, self.js('return document.cookie'))
        self.assertEqual(self.text('#venueName'), '演示厅')
        cards = self.js("return [...document.querySelectorAll('.rack')].map("
                        "r => [r.dataset.rack, r.querySelector('.rack-name').textContent, r.dataset.link])")
        self.assertEqual(cards, [['stage', '舞台左', 'open'], ['amps', MARKUP_NAME, 'open'], ['foyer', 'Foyer', 'open']])
        # A name with markup in it is shown as the text it is.
        self.assertEqual(self.js("return document.querySelectorAll('img').length"), 0)
        # Every unit of the bus with its eight lamps, state words, firmware.
        for unit in (1, 5, 12):
            base = '[data-rack="stage"] [data-unit="%d"]' % unit
            self.assertEqual(self.js("return document.querySelectorAll(arguments[0]).length", base + ' .lamp'), 8)
            self.assertIn(self.text(base + ' .unit-state'), ('待机', '开机', '正在开机', '正在关机'))
            self.assertEqual(self.text(base + ' .unit-firmware'), '程序版本 1.0.0.3')
            self.assertIn('读取', self.text(base + ' .unit-age'))
        # The power rack's ten slots against the thresholds the unit holds.
        self.wait_text('[data-rack="amps"] [data-slot="1"] .slot-value', lambda t: t.endswith('/ 2000'),
                       'threshold of slot 1')
        self.assertEqual(self.text('[data-rack="amps"] [data-slot="10"] .slot-name'), '总电流')
        self.assert_fits_width()

        # The cookie gone (a server started with another token): a click
        # does nothing at the unit, and the page says how to get back in.
        self.browser.delete_all_cookies()
        venue.stage.clear()
        self.click('[data-rack="stage"] [data-unit="1"] .lamp[data-outlet="1"]')
        self.wait_text('#notice', lambda t: 'seqctl serve' in t, 'the token note')
        self.assertFalse([r for r in venue.stage.requests() if r.startswith('FE 01 01 01') or r.startswith('FE 01 01 02')])

    def test_outlet_clicks_reach_the_unit_byte_for_byte(self):
        self.open_page()
        cases = [
            # rack, unit (korvel) or None, outlet, simulator
            ('stage', 5, 3, venue.stage),
            ('foyer', 3, 8, venue.foyer),  # over tcp://
        ]
        for rack, unit, outlet, sim in cases:
            with self.subTest(rack=rack, unit=unit, outlet=outlet):
                lamp = '[data-rack="%s"] [data-unit="%d"] .lamp[data-outlet="%d"]' % (rack, unit, outlet)
                for _ in range(2):  # there and back
                    closed = self.attr(lamp, 'data-state') == 'closed'
                    frame = 'FE 01 %02X %s %02X FF' % (unit, '02' if closed else '01', outlet)
                    sim.clear()
                    self.click(lamp)
                    if closed:
                        self.say_yes()
                    wait_until(lambda: frame in sim.requests(), what=frame + ' at the simulator')
                    # The lamp follows the unit's state read back, not the click.
                    want = 'open' if closed else 'closed'
                    wait_until(lambda: self.attr(lamp, 'data-state') == want, what='lamp ' + want)
                    self.assertEqual(sim.state['units'][[u['address'] for u in sim.state['units']].index(unit)]
                                     ['outlets'][outlet - 1], 0 if closed else 1)
                    # The frame in the rack's traffic view, with its meaning.
                    rows = self.js("return [...document.querySelectorAll(arguments[0])].map("
                                   "r => [r.querySelector('.hex').textContent, r.querySelector('.meaning').textContent])",
                                   '[data-rack="%s"] .traffic tbody tr' % rack)
                    self.assertIn(frame, [hex for hex, meaning in rows])
                    self.assertTrue(all(meaning for hex, meaning in rows))

        for word, frame in (('on', 'A0 01 A9 93 02 01 B1'), ('off', 'A0 01 A9 93 02 00 B1')):
            with self.subTest(rack='amps', outlet=2, switch=word):
                venue.amps.clear()
                self.click('[data-rack="amps"] .power-outlet[data-outlet="2"] [data-action="outlet-%s"]' % word)
                if word == 'off':
                    self.say_yes()
                wait_until(lambda: frame in venue.amps.requests(), what=frame + ' at the simulator')
        self.assertLessEqual(self.js("return document.querySelectorAll('[data-rack=\"stage\"] .traffic tbody tr').length"),
                             50)
        self.assert_not_reloaded()

    def test_a_change_at_the_unit_shows_without_reload(self):
        self.open_page()
        slot = '[data-rack="amps"] [data-slot="1"]'
        self.click('[data-rack="amps"] .power-outlet[data-outlet="1"] [data-action="outlet-on"]')
        wait_until(lambda: venue.amps.state.get('outlets', [0])[0] == 1, what='outlet 1 on at the unit')
        venue.amps.command('load 1 2600')
        self.wait_text(slot + ' .slot-value', lambda t: t.startswith('2600'), 'the new current')
        wait_until(lambda: self.attr(slot, 'data-alarm') == 'yes', what='slot 1 in alarm')
        self.assertEqual(self.text(slot + ' .slot-alarm'), '报警')
        # Marked so that it shows across the room, not only in words.
        self.assertNotEqual(self.background(slot), self.background('[data-rack="amps"] [data-slot="2"]'))
        self.assertEqual(self.text('[data-rack="amps"] [data-slot="2"] .slot-alarm'), '正常')
        venue.amps.command('load 1 300')
        wait_until(lambda: self.attr(slot, 'data-alarm') == 'no', what='slot 1 normal again')
        self.assertTrue(self.text(slot + ' .slot-value').startswith('300'))
        self.click('[data-rack="amps"] .power-outlet[data-outlet="1"] [data-action="outlet-off"]')
        self.say_yes()
        wait_until(lambda: venue.amps.state.get('outlets', [1])[0] == 0, what='outlet 1 off at the unit')
        self.assert_not_reloaded()

    def test_a_lost_port_shows_and_clears(self):
        self.open_page()
        rack = '[data-rack="foyer"]'
        # The network serial server goes away: connection closed, no new one taken.
        venue.foyer.command('tcp off')
        venue.foyer.command('drop')
        wait_until(lambda: self.attr(rack, 'data-link') == 'lost', what='the rack lost')
        self.assertEqual(self.text(rack + ' .link-badge'), '设备已断开！')
        self.assertEqual(self.attr(rack + ' .link-banner', 'data-kind'), 'lost')
        self.assertTrue(self.one(rack + ' .link-banner').is_displayed())
        self.assertNotEqual(self.background(rack + ' .link-badge'), self.background('[data-rack="stage"] .link-badge'))
        # The other racks go on.
        self.assertEqual(self.attr('[data-rack="stage"]', 'data-link'), 'open')
        venue.foyer.command('tcp on')
        wait_until(lambda: self.attr(rack, 'data-link') == 'open', timeout=20, what='the rack back')
        self.assertEqual(self.attr(rack + ' .link-banner', 'data-kind'), 'back')
        self.assertEqual(self.text(rack + ' .link-banner'), '重新连接成功！')
        self.assertEqual(self.text(rack + ' .link-badge'), '已连接')
        self.assert_not_reloaded()

    def test_language_switch(self):
        self.open_page()
        words = [
            # element, Chinese, English
            ('#allOn', '全部开', 'All on'),
            ('#langSwitch', 'English', '中文'),
            ('[data-rack="stage"] [data-action="rack-on"]', '设备开', 'Device on'),
            ('[data-rack="stage"] [data-action="rack-off"]', '设备关', 'Device off'),
            ('[data-rack="amps"] [data-action="rack-on"]', '系统开', 'System on'),
            ('[data-rack="amps"] [data-slot="9"] .slot-name', '电动幕口', 'Screen'),
            ('[data-rack="amps"] [data-slot="10"] .slot-alarm', '正常', 'Normal'),
            ('[data-rack="amps"] .power-outlet[data-outlet="1"] [data-action="outlet-on"]', '开', 'On'),
            ('[data-rack="stage"] .traffic-title', '通信记录', 'Traffic log'),
            ('[data-rack="foyer"] .link-badge', '已连接', 'Connected'),
        ]
        state = '[data-rack="stage"] [data-unit="1"] .unit-state'
        states = {'待机': 'Standby', '开机': 'On', '正在开机': 'Powering on', '正在关机': 'Powering off'}
        lamp = '[data-rack="stage"] [data-unit="1"] .lamp[data-outlet="1"] .word'
        lamps = {'闭合': 'On', '断开': 'Off'}

        def check(lang):
            self.assertEqual(self.attr('html', 'lang'), 'zh-CN' if lang == 'zh' else 'en')
            for selector, zh, en in words:
                self.assertEqual(self.text(selector), zh if lang == 'zh' else en, selector)
            values = states if lang == 'zh' else states.values()
            self.assertIn(self.text(state), values)
            self.assertIn(self.text(lamp), lamps if lang == 'zh' else lamps.values())
            self.assert_fits_width()

        check('zh')
        self.click('#langSwitch')
        check('en')
        # The choice outlives a reload.
        self.browser.refresh()
        wait_until(lambda: self.text('[data-rack="amps"] [data-slot="10"] .slot-alarm'), what='the page again')
        check('en')
        self.click('#langSwitch')
        check('zh')

    def test_venue_on_and_off_after_confirmation(self):
        self.open_page()
        sims = (venue.stage, venue.amps, venue.foyer)
        frames = {'on': ('FE 01 00 02 01 FF', 'A0 01 A9 90 01 B1', 'FE 01 00 02 01 FF'),
                  'off': ('FE 01 00 02 00 FF', 'A0 01 A9 90 00 B1', 'FE 01 00 02 00 FF')}
        order = {'on': ['舞台左', MARKUP_NAME, 'Foyer'], 'off': ['Foyer', MARKUP_NAME, '舞台左']}
        for action in ('on', 'off'):
            with self.subTest(action=action):
                for sim in sims:
                    sim.clear()
                button = '#allOn' if action == 'on' else '#allOff'
                # Cancelled: nothing happens.
                self.click(button)
                self.assertTrue(self.one('#confirm').is_displayed())
                self.assertEqual(self.js("return [...document.querySelectorAll('#confirmOrder li')].map(l => l.textContent)"),
                                 order[action])
                self.assertEqual(self.js("return document.querySelectorAll('img').length"), 0)
                self.assert_fits_width()
                self.click('#confirmCancel')
                self.assertFalse(self.one('#confirm').is_displayed())
                self.assertFalse(self.one('#job').is_displayed())
                # Confirmed: the racks in order, the progress shown to the end.
                self.click(button)
                self.click('#confirmOk')
                wait_until(lambda: self.attr('#job', 'data-state') in ('done', 'failed'), timeout=30,
                           what='the venue job to finish')
                self.assertEqual(self.attr('#job', 'data-state'), 'done')
                self.assertEqual(self.js("return [...document.querySelectorAll('#jobRacks li')].map("
                                         "l => [l.querySelector('.job-rack').textContent, l.dataset.state])"),
                                 [[name, 'done'] for name in order[action]])
                self.assertEqual(self.text('#jobCount'), '3 / 3')
                for sim, frame in zip(sims, frames[action]):
                    # Once each: the cancelled confirmation sent nothing.
                    wait_until(lambda: frame in sim.requests(), what=frame)
                    self.assertEqual(sim.requests().count(frame), 1, frame)
                self.click('#jobClose')
                self.assertFalse(self.one('#job').is_displayed())
        self.assert_not_reloaded()


class Desktop(Panel, unittest.TestCase):
    WIDTH, HEIGHT = 1280, 900


class Phone(Panel, unittest.TestCase):
    WIDTH, HEIGHT = 360, 740


if __name__ == '__main__':
    BUILD = panel_kit.build_dir_or_skip('browser_panel', __doc__)
    unittest.main(verbosity=2)
