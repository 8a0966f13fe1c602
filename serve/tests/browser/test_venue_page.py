#!/usr/bin/env python3
"""What the venue page adds to the racks, in headless Chromium against
`seqctl serve` and the simulators, at 360 px and at desktop width, in both
languages: the venue file's outlet names, a question before anything goes
off, the event log's view, a power rack's chart, the schedule.

    python3 test_venue_page.py BUILD_DIR [unittest options]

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
from panel_kit import wait_until  # noqa: E402


# The venue file's names: unit 5's outlets 1, 2 and 8, the power rack's
# outlets 1 and 2 and its screen; the others are left to the page's words.
NAMES = {
    'stage': {'outlets': {'5': ['功放 1', '功放 2', '', '', '', '', '', '监听']}},
    'amps': {'outlets': ['主扩 L', '主扩 R', '', '', '', '', '', '', '大幕', '']},
}
SCHEDULE = {'schedule': [{'at': '08:00', 'days': 'daily', 'action': 'on'}]}

# Every size and language the page is looked at in; the cheaper checks go
# through a pair that still covers both sizes and both languages.
ALL = [(w, h, lang) for (w, h) in ((360, 740), (1280, 900)) for lang in ('zh', 'en')]
PAIR = [(360, 740, 'zh'), (1280, 900, 'en')]
WORDS = {
    'zh': {'outlet3': '电源3', 'total': '总电流', 'korvel6': '供电6', 'on': '开', 'acknowledged': '已确认', 'join': '、'},
    'en': {'outlet3': 'Outlet 3', 'total': 'Total', 'korvel6': 'Outlet 6', 'on': 'on', 'acknowledged': 'acknowledged',
           'join': ', '},
}

venue = None


def setUpModule():
    global venue
    venue = panel_kit.Venue(BUILD, amps_name='功放房', racks_extra=NAMES, extra=SCHEDULE, viewer=True)
    assert venue.api('GET', '/api/venue')[0] == 200


def tearDownModule():
    if venue:
        problems = venue.stop()
        venue.remove()
        if problems:
            raise AssertionError('; '.join(problems))


class VenuePage(panel_kit.Looks, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.profile = tempfile.mkdtemp(prefix='seq-chromium-')
        cls.browser = panel_kit.start_browser(1280, 900, cls.profile)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def assert_fits_width(self):
        self.assertLessEqual(self.js('return document.documentElement.scrollWidth'), self.js('return window.innerWidth'),
                             'the page scrolls sideways')

    def test_outlets_by_their_names(self):
        for width, height, lang in ALL:
            with self.subTest(width=width, lang=lang):
                self.open_as(venue, width, height, lang)
                w = WORDS[lang]
                lamps = '[data-rack="stage"] [data-unit="5"] .lamp'
                self.assertEqual(self.texts(lamps + ' .num'), ['功放 1', '功放 2', '3', '4', '5', '6', '7', '监听'])
                self.assertIn(w['korvel6'], self.attr(lamps + '[data-outlet="6"]', 'aria-label'))
                self.assertIn('功放 1', self.attr(lamps + '[data-outlet="1"]', 'aria-label'))
                # A unit without names keeps its numbers.
                self.assertEqual(self.text('[data-rack="stage"] [data-unit="1"] .lamp[data-outlet="1"] .num'), '1')
                self.assertEqual(self.texts('[data-rack="amps"] .slot-name')[:3] + self.texts('[data-rack="amps"] .slot-name')[8:],
                                 ['主扩 L', '主扩 R', w['outlet3'], '大幕', w['total']])
                self.assertEqual(self.texts('[data-rack="amps"] .outlet-name')[:3], ['主扩 L', '主扩 R', w['outlet3']])
                self.assert_fits_width()

    def test_nothing_goes_off_unasked(self):
        stage, amps = venue.stage, venue.amps
        lamp = '[data-rack="stage"] [data-unit="5"] .lamp[data-outlet="1"]'
        offs = [
            # what, the button, the simulator, the frame a yes sends, what the question names
            ('a korvel outlet', lamp, stage, 'FE 01 05 02 01 FF', ['舞台左', '功放 1']),
            ('a power outlet', '[data-rack="amps"] .power-outlet[data-outlet="1"] [data-action="outlet-off"]', amps,
             'A0 01 A9 93 01 00 B1', ['功放房', '主扩 L']),
            ('a korvel rack', '[data-rack="stage"] [data-action="rack-off"]', stage, 'FE 01 00 02 00 FF',
             ['舞台左', 'join:功放 1,功放 2,监听']),
            ('a power rack', '[data-rack="amps"] [data-action="rack-off"]', amps, 'A0 01 A9 90 00 B1',
             ['功放房', '主扩 L', '主扩 R']),
        ]
        for width, height, lang in PAIR:
            self.open_as(venue, width, height, lang)
            # The outlet on first: switching on asks nothing.
            if self.attr(lamp, 'data-state') != 'closed':
                self.click(lamp)
                wait_until(lambda: self.attr(lamp, 'data-state') == 'closed', what='the outlet closed')
            self.assertFalse(self.one('#confirm').is_displayed())
            for n, (what, button, sim, frame, names) in enumerate(offs):
                with self.subTest(width=width, lang=lang, what=what):
                    sim.clear()
                    self.click(button)
                    wait_until(lambda: self.one('#confirm').is_displayed(), what='the question')
                    self.assertTrue(self.js("return document.getElementById('confirm').contains(document.activeElement)"),
                                    'the focus is not in the question')
                    asked = self.text('#confirm')
                    for name in names:
                        if name.startswith('join:'):
                            name = WORDS[lang]['join'].join(name[5:].split(','))
                        self.assertIn(name, asked)
                    # No: by the cancel button, or by Escape.
                    if n % 2:
                        self.one('#confirmCancel').click()
                    else:
                        self.browser.switch_to.active_element.send_keys('\ue00c')
                    wait_until(lambda: not self.one('#confirm').is_displayed(), what='the question closed')
                    self.assertTrue(self.js("return document.activeElement === document.querySelector(arguments[0])", button),
                                    'the focus is not back on the button')
                    self.assert_fits_width()
                    # Yes: the frame goes, once; the no before it sent nothing.
                    self.click(button)
                    wait_until(lambda: self.one('#confirm').is_displayed(), what='the question again')
                    self.one('#confirmOk').click()
                    wait_until(lambda: frame in sim.requests(), what=frame + ' at the simulator')
                    self.assertEqual(sim.requests().count(frame), 1, frame)
                    wait_until(lambda: self.js("return !document.querySelector(arguments[0]).disabled", button),
                               what='the button free again')
            # Back on for the next pass.
            for rack, args in (('stage', ['device', 'on']), ('amps', ['system', 'on'])):
                self.assertEqual(venue.api('POST', '/api/racks/%s/run' % rack, {'args': args})[0], 200)

    def test_the_log_view(self):
        rows = '#logList .log-row'
        for width, height, lang in PAIR:
            with self.subTest(width=width, lang=lang):
                w = WORDS[lang]
                self.open_as(venue, width, height, lang, view='log')
                self.assertTrue(self.one('#logView').is_displayed())
                self.assertFalse(self.one('#racks').is_displayed())
                wait_until(lambda: self.count(rows) > 0, what='rows of the log')
                # A switch made elsewhere comes in live, worded, on top.
                self.assertEqual(venue.api('POST', '/api/racks/amps/run', {'args': ['outlet', '3', 'on']})[0], 200)
                wait_until(lambda: self.attr(rows, 'data-kind') == 'switch' and
                           w['outlet3'] in self.text(rows + ' .log-what'), what='the switch on top')
                self.assertIn('功放房', self.text(rows + ' .log-what'))
                self.assertIn(w['on'], self.text(rows + ' .log-what'))
                self.assertEqual(self.text(rows + ' .log-outcome'), w['acknowledged'])
                self.assertIn('admin', self.text(rows + ' .log-who'))
                self.assert_fits_width()
                # Filtered by rack and kind; the CSV link asks the same.
                for select, value in (('#logRack', 'amps'), ('#logKind', 'switch')):
                    self.js("const s = document.querySelector(arguments[0]); s.value = arguments[1];"
                            "s.dispatchEvent(new Event('change'))", select, value)
                wait_until(lambda: self.count(rows) and set(self.js(
                    "return [...document.querySelectorAll(arguments[0])].map(r => r.dataset.rack + '/' + r.dataset.kind)",
                    rows)) == {'amps/switch'}, what='only the power rack\'s switches')
                csv = self.attr('#logCsv', 'href')
                self.assertIn('rack=amps', csv)
                self.assertIn('kind=switch', csv)
                got = self.browser.execute_async_script(
                    "const done = arguments[arguments.length - 1];"
                    "fetch(arguments[0]).then(async r => done([r.status, r.headers.get('Content-Type'), await r.text()]))", csv)
                self.assertEqual(got[0], 200)
                self.assertTrue(got[1].startswith('text/csv'), got[1])
                self.assertGreater(len(got[2].strip().splitlines()), 1)

        # Paging: more rows than the page asks for at once (50), the next ones through "more", none twice.
        k = 0
        while len(venue.api('GET', '/api/log?limit=51')[1]['entries']) < 51:
            venue.api('POST', '/api/racks/amps/run', {'args': ['outlet', '4', 'on' if k % 2 else 'off']})
            k += 1
        self.open_as(venue, 1280, 900, 'zh', view='log')
        wait_until(lambda: self.one('#logMore').is_displayed(), what='the more button')
        first = self.count(rows)
        self.click('#logMore')
        wait_until(lambda: self.count(rows) > first, what='more rows')
        ids = self.js("return [...document.querySelectorAll(arguments[0])].map(r => Number(r.dataset.id))", rows)
        self.assertEqual(ids, sorted(set(ids), reverse=True))

    def test_a_power_rack_chart(self):
        chart = '[data-rack="amps"] .chart'
        for width, height, lang in PAIR:
            with self.subTest(width=width, lang=lang):
                self.open_as(venue, width, height, lang)
                self.click(chart + ' summary')
                # The total's readings, a band and a line of means, against its threshold.
                total = chart + ' .chart-slot[data-slot="10"] svg'
                wait_until(lambda: self.count(total + ' path.mean'), timeout=20, what='the total drawn')
                self.assertGreater(self.count(total + ' path.band'), 0)
                self.assertTrue(self.attr(total, 'aria-label'))
                self.assertGreater(self.count(chart + ' .chart-slot[data-slot="1"] svg path.limit'), 0)
                box = self.js("return document.querySelector(arguments[0]).getBoundingClientRect().width", total)
                self.assertGreater(box, 0.6 * width if width < 480 else 150)
                self.assert_fits_width()
                # Another range is read and drawn.
                self.click(chart + ' .chart-ranges button[data-range="1"]')
                wait_until(lambda: self.attr(chart + ' .chart-ranges button[data-range="1"]', 'aria-pressed') == 'true' and
                           self.count(total + ' path.mean'), what='the day drawn')

    def test_schedule_held_and_released(self):
        for width, height, lang in PAIR:
            with self.subTest(width=width, lang=lang):
                self.open_as(venue, width, height, lang)
                self.wait_text('#scheduleText', lambda t: '08:00' in t, 'the next action')
                self.assertTrue(self.one('#scheduleHold').is_displayed())
                self.click('#scheduleHold')
                wait_until(lambda: self.one('#scheduleRelease').is_displayed(), what='held')
                self.assertEqual(self.attr('#schedule', 'data-held'), 'yes')
                self.assertTrue(venue.api('GET', '/api/schedule')[1]['held'])
                self.click('#scheduleRelease')
                wait_until(lambda: self.one('#scheduleHold').is_displayed(), what='released')
                self.assertFalse(venue.api('GET', '/api/schedule')[1]['held'])

    def test_a_viewer_sees_and_cannot_switch(self):
        venue.sign_in_as(self.browser, venue.viewer_token)
        try:
            for width, height, lang in PAIR:
                with self.subTest(width=width, lang=lang):
                    self.open_as(venue, width, height, lang)
                    self.assertIn('watcher', self.text('#me'))
                    hidden = ['#allOn', '#allOff', '#scheduleHold', '#scheduleRelease',
                              '[data-rack="stage"] .rack-actions', '[data-rack="amps"] .power-outlets']
                    self.assertEqual([s for s in hidden if self.one(s).is_displayed()], [])
                    self.assertTrue(self.js("return [...document.querySelectorAll('.lamp')].every(b => b.disabled)"))
                    # What a viewer may read stays: the log and the chart.
                    self.assertTrue(self.one('#viewLog').is_displayed())
                    self.assertTrue(self.one('[data-rack="amps"] .chart').is_displayed())
        finally:
            venue.sign_in_as(self.browser, venue.token)

    def test_an_operator_switches_and_holds_nothing(self):
        venue.sign_in_as(self.browser, venue.operator_token)
        try:
            for width, height, lang in PAIR:
                with self.subTest(width=width, lang=lang):
                    self.open_as(venue, width, height, lang)
                    self.assertIn('desk', self.text('#me'))
                    shown = ['#allOn', '#allOff', '[data-rack="stage"] .rack-actions', '[data-rack="amps"] .power-outlets']
                    self.assertEqual([s for s in shown if not self.one(s).is_displayed()], [])
                    self.assertTrue(self.js("return [...document.querySelectorAll('.lamp')].every(b => !b.disabled)"))
                    # Holding the schedule is an admin's.
                    self.assertTrue(self.one('#schedule').is_displayed())
                    self.assertEqual([s for s in ('#scheduleHold', '#scheduleRelease') if self.one(s).is_displayed()], [])
        finally:
            venue.sign_in_as(self.browser, venue.token)

    def test_a_log_that_cannot_be_stored_is_told(self):
        # A data folder under a file cannot be made: the server serves on and says so.
        sick = panel_kit.Venue(BUILD, amps_name='功放房', data=os.devnull + '/data')
        try:
            problem = sick.api('GET', '/api/venue')[1]['log']
            self.assertFalse(problem['healthy'])
            for width, height, lang in PAIR:
                with self.subTest(width=width, lang=lang):
                    self.open_as(sick, width, height, lang)
                    self.assertTrue(self.one('#logHealth').is_displayed())
                    self.assertIn(problem['problem'], self.text('#logHealth'))
            self.open_as(venue, 1280, 900, 'zh')
            self.assertFalse(self.one('#logHealth').is_displayed())
        finally:
            self.assertEqual(sick.stop(), [])
            sick.remove()


if __name__ == '__main__':
    BUILD = panel_kit.build_dir_or_skip('browser_venue_page', __doc__)
    unittest.main(verbosity=2)
